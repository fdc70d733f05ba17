#pragma once
// Controls for choosing and showing folders: a drop-down list of the machine's drives, a list of the
// current directory's path and subdirectories drawn as an indented tree, and a label that shortens a
// path with "..." to fit. The drive and directory controls keep their state in the process's current
// directory: moving to a drive or directory changes it, and what results is what they show.
#include <windows.h>

#include <string>

#include "common/Handles.h"
#include "ui/Controls.h"

enum TNewTextCase : unsigned char { tcLowerCase, tcUpperCase };

class TNewDirectoryListBox;

class TNewDriveComboBox : public TComboBox {
public:
    TNewDriveComboBox(TForm &form, HWND parent, int left, int top, int width, int height);
    ~TNewDriveComboBox() override;

    // The selected drive letter in the case TextCase gives, or 0 for none.
    char Drive() const { return DriveLetter; }
    // Selects a drive and moves the linked list there; raises when the drive cannot be entered (the
    // previous drive is kept then).
    void SetDrive(char letter);
    TNewTextCase TextCase() const { return Case; }
    void SetTextCase(TNewTextCase textCase);
    TNewDirectoryListBox *DirList() const { return List; }
    void SetDirList(TNewDirectoryListBox *list);
    virtual void BuildList();
    TNotifyEvent OnChange;

    bool Command(WORD code) override;
    bool DrawItem(const DRAWITEMSTRUCT &item) override;

private:
    char DriveLetter = 0;
    TNewTextCase Case = tcLowerCase;
    TNewDirectoryListBox *List = nullptr;
    // 5 kinds x (normal, selected)
    TGdiObject Images[5][2];
};

class TNewDirectoryListBox : public TListBox {
public:
    TNewDirectoryListBox(TForm &form, HWND parent, int left, int top, int width, int height);
    ~TNewDirectoryListBox() override;

    const std::string &Directory() const { return Dir; }
    // Moves to another directory; raises when it cannot be entered (the list keeps its state then).
    virtual void SetDirectory(const std::string &path);
    // Moves to the current directory of another drive (0: none).
    void DriveChange(char letter);
    virtual void BuildList();
    std::string GetItemPath(int index) const;
    void OpenCurrent();
    // Keeps DirLabel showing Directory, then calls OnChange.
    virtual void Change();
    TControl *DirLabel = nullptr;
    TNotifyEvent OnChange;

    bool DrawItem(const DRAWITEMSTRUCT &item) override;

protected:
    LRESULT ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    friend class TNewDriveComboBox;
    std::string Dir;
    TNewDriveComboBox *DriveCombo = nullptr;
    bool InSetDir = false;
    bool PreserveCase = true;
    bool CaseSensitive = false;
    // 3 kinds x (normal, selected)
    TGdiObject Images[3][2];
};

// A label that shortens its caption (a path) with "..." to its width, measured in its own font.
class TNewPathLabel : public TControl {
public:
    TNewPathLabel(TForm &form, HWND parent, int left, int top, int width, int height);

protected:
    LRESULT ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
};

// Shortens a path from the front, directory by directory, until its width on dc is at most width.
std::string MinimizeName(const std::string &path, HDC dc, int width);
std::string CutFirstDirectory(const std::string &s);
std::string VolumeLabel(char letter);
std::string NetworkName(char letter);
// Splits a path as the controls need it; changes and restores the process's current directory.
void ProcessPath(const std::string &text, char &drive, std::string &dir, std::string &file);
int DirLevel(const std::string &path);
std::string JoinPath(const std::string &dir, const std::string &name);
