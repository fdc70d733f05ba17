#pragma once
// Controls for choosing and showing folders: a drop-down list of the machine's drives, a list of the
// current directory's path and subdirectories drawn as an indented tree, and a label that shortens a
// path with "..." to fit. The drive and directory controls keep their state in the process's current
// directory: moving to a drive or directory changes it, and what results is what they show.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "ui/Controls.h"

enum TNewTextCase : unsigned char { tcLowerCase, tcUpperCase };

// Kinds of drive items (the item data of TNewDriveComboBox).
enum TNewDriveKind : unsigned char { dkRemovable, dkFixed, dkNetwork, dkCDROM, dkRAM };
// Kinds of directory items (the item data of TNewDirectoryListBox): a subdirectory (closed folder),
// a directory on the path from the root (open folder), the current directory.
enum TNewFolderKind : unsigned char { fkClosed, fkOpen, fkCurrent };

// The drive or folder pictures of one control, each in two colourings: on the control's background
// and on the selection colour. A picture whose bitmap resource is missing is simply not drawn.
class TNewImageList {
public:
    // The resource names, without the "95" that the new look adds.
    TNewImageList(const char *const *names, int count);
    bool Exists(int kind) const;
    int Width(int kind) const;  // 0 when missing
    int Height(int kind) const; // 0 when missing
    // Recolours the pictures when either colour differs from the last call's (RGB values).
    void Prepare(COLORREF normal, COLORREF selected);
    void Draw(HDC dc, int kind, bool selected, int x, int y) const;

private:
    struct TImage {
        std::vector<uint32_t> Pixels; // 32-bit, top-down, as loaded
        int Width = 0;
        int Height = 0;
        TGdiObject Normal, Selected;
    };
    std::vector<TImage> Images;
    COLORREF NormalColor = CLR_INVALID;
    COLORREF SelectedColor = CLR_INVALID;
};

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
    // Links both ways; either side's destruction clears the other's reference.
    void SetDirList(TNewDirectoryListBox *list);
    virtual void BuildList();
    TNotifyEvent OnChange;

    bool Command(WORD code) override;
    bool DrawItem(const DRAWITEMSTRUCT &item) override;

protected:
    LRESULT ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    friend class TNewDirectoryListBox;
    void UpdateItemHeight();

    char DriveLetter = 0;
    TNewTextCase Case = tcLowerCase;
    TNewDirectoryListBox *List = nullptr;
    TNewImageList Images;
};

class TNewDirectoryListBox : public TListBox {
public:
    TNewDirectoryListBox(TForm &form, HWND parent, int left, int top, int width, int height);
    ~TNewDirectoryListBox() override;

    const std::string &Directory() const { return Dir; }
    // Moves to another directory; raises when it cannot be entered (the list keeps its state then).
    virtual void SetDirectory(const std::string &path);
    // Keeps DirLabel showing Directory, then calls OnChange.
    virtual void Change();
    virtual void BuildList();
    // Moves to the current directory of another drive (0: none).
    void DriveChange(char letter);
    // The full path of an item; "" past the end.
    std::string GetItemPath(int index) const;
    // Moves to the selected item's directory; on double-click and Enter.
    void OpenCurrent();
    TControl *DirLabel = nullptr;
    TNotifyEvent OnChange;

    bool Command(WORD code) override;
    bool DrawItem(const DRAWITEMSTRUCT &item) override;

protected:
    LRESULT ControlProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    friend class TNewDriveComboBox;
    void UpdateItemHeight();
    std::string DisplayCase(const std::string &text) const;

    std::string Dir;
    TNewDriveComboBox *DriveCombo = nullptr;
    bool InSetDir = false;
    bool PreserveCase = true;
    bool CaseSensitive = false;
    TNewImageList Images;
};

enum TAlignment : unsigned char { taLeftJustify, taRightJustify, taCenter };

// A label that shortens its caption (a path) with "..." to its width, measured in its own font.
class TNewPathLabel : public TCustomControl {
public:
    TNewPathLabel(TForm &form, HWND parent, int left, int top, int width, int height);
    TAlignment Alignment = taLeftJustify;
    bool WordWrap = false;
    void PaintTo(HDC dc) override;
};

// Shortens a path from the front, directory by directory, until its width on dc is at most width.
std::string MinimizeName(const std::string &path, HDC dc, int width);
// Replaces the first directory of a directory text with "...".
std::string CutFirstDirectory(const std::string &s);
// The volume name of the drive, in the letter's case; "" when it cannot be read.
std::string VolumeLabel(char letter);
// The network name a drive letter is connected to, in the letter's case; VolumeLabel when none.
std::string NetworkName(char letter);
// Splits a path as the controls need it: the drive letter (0 for none), the directory and a file
// part that is not a directory. Changes and restores the process's current directory; raises when a
// directory on the way cannot be entered.
void ProcessPath(const std::string &text, char &drive, std::string &dir, std::string &file);
// The depth of a path: C:\ is 1, C:\A is 2, a share root is 1.
int DirLevel(const std::string &path);
// dir and name with one backslash between them unless dir is empty or already ends with one.
std::string JoinPath(const std::string &dir, const std::string &name);
