#pragma once

#include <string>

#include "OxQelLib/foundation/OxQelGlobal.h"
#include "OxQelLib/transfer/OxQelProgressReactor.h"

// The copy's progress as a bar on standard error, redrawn in place: drawn only when asked
// (the caller asks when standard error is a terminal), counted always.
class OxqelProgressBar : public OxQelProgressReactor {
public:
    explicit OxqelProgressBar(bool draw) : m_draw(draw) {}
    void setStepCount(int steps) override;
    void advance(int steps) override;
    // Ends the bar's line.
    void finish();
    // False when the engine copied the database as a file: it then counts no tables.
    bool tableByTable() const { return m_steps >= 0; }

private:
    void draw();

    bool m_draw;
    bool m_drawn = false;
    int m_steps = -1;
    int m_done = 0;
};

// What a copy engine's result means, in words; asFile when the engine was to copy the
// database as a file (it then counted no tables).
std::wstring oxqelCopyFailure(OxQel::SQLError result, bool asFile);
