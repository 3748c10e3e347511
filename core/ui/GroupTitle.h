// Captions of group boxes drawn whole.
#pragma once

class QGroupBox;

// The style sizes a group box's caption by the ink of its characters, which for Chinese text is
// narrower than the text's advance: a right-aligned caption then loses the left edge of its first
// character. Gives the box a caption rect as wide as its text; the box keeps its look otherwise.
void KeepGroupTitleWhole(QGroupBox* box);
