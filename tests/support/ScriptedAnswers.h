#pragma once
// Answers message boxes in the user's place: each expected box is a fragment of its text and the
// button to press, met in order. A box nobody expected fails the test and is answered with Cancel
// (Abort for Abort/Retry/Ignore, No for Yes/No, OK for a lone OK); expectations still unmet when
// the answerer goes out of scope fail the test too. Installs itself for its lifetime, and puts back
// whatever hook was there before.
#include <windows.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "common/CmnFunc.h"

struct TShownBox {
    HWND Owner;
    std::string Text;
    std::string Caption;
    unsigned Flags;
};

struct TExpectedBox {
    std::string TextFragment;
    int Answer;
};

class TScriptedAnswers {
public:
    TScriptedAnswers(std::initializer_list<TExpectedBox> expected = {});
    TScriptedAnswers(const TScriptedAnswers &) = delete;
    TScriptedAnswers &operator=(const TScriptedAnswers &) = delete;
    ~TScriptedAnswers();

    void Expect(const std::string &textFragment, int answer);
    // Called for every box while it is "up", before it is answered (to look at the windows then).
    std::function<void(const TShownBox &)> OnShow;
    // Every box shown so far, expected or not.
    const std::vector<TShownBox> &Shown() const { return ShownBoxes; }

private:
    int Answer(const TShownBox &box);

    std::vector<TExpectedBox> Expected;
    size_t Next = 0;
    std::vector<TShownBox> ShownBoxes;
    TMessageBoxHook Previous;
};
