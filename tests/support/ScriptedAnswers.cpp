/*
 * Replaces the message-box hook with a lambda that calls Answer on this object, and puts the
 * previous hook back on destruction. Answer records each box, calls OnShow, then answers from the
 * expected list in order, matching by substring. A box that does not match fails the test and gets
 * a way-out button chosen by the box type.
 */
#include "ScriptedAnswers.h"

#include <gtest/gtest.h>

namespace {

// What a user who did not expect the question would press to get out of it.
int CancelAnswer(unsigned flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    case MB_ABORTRETRYIGNORE:
        return IDABORT;
    default:
        return IDCANCEL;
    }
}

} // namespace

// The lambda captures this, and the class cannot be copied, so the hook stays tied to this object
// until the destructor restores Previous.
TScriptedAnswers::TScriptedAnswers(std::initializer_list<TExpectedBox> expected) : Expected(expected) {
    Previous = SetMessageBoxHook(
        [this](HWND owner, const std::string &text, const std::string &caption, unsigned flags) {
            return Answer({owner, text, caption, flags});
        });
}

TScriptedAnswers::~TScriptedAnswers() {
    SetMessageBoxHook(std::move(Previous));
    for (size_t i = Next; i < Expected.size(); ++i)
        ADD_FAILURE() << "expected message box never shown: \"" << Expected[i].TextFragment << "\"";
}

void TScriptedAnswers::Expect(const std::string &textFragment, int answer) {
    Expected.push_back({textFragment, answer});
}

int TScriptedAnswers::Answer(const TShownBox &box) {
    ShownBoxes.push_back(box);
    if (OnShow)
        OnShow(box);
    // Only the next expectation is tried. A box that matches a later expectation is still
    // unexpected and does not advance Next.
    if (Next < Expected.size() && box.Text.find(Expected[Next].TextFragment) != std::string::npos)
        return Expected[Next++].Answer;
    ADD_FAILURE() << "unexpected message box: caption \"" << box.Caption << "\", text \"" << box.Text << "\""
                  << (Next < Expected.size() ? ", expected \"" + Expected[Next].TextFragment + "\"" : "");
    return CancelAnswer(box.Flags);
}
