// What a message box says and answers, for logic that asks through a form
// without seeing a widget.
#pragma once

#include <QString>

enum TMsgType { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3 };
enum TMsgButtons { mbOK = 0, mbOKCancel = 1, mbYesNo = 2, mbYesNoCancel = 3 };
// Button results (as QMessageBox::StandardButton values).
enum TMsgResult { mrOk = 0x400, mrCancel = 0x400000, mrYes = 0x4000, mrNo = 0x10000 };

struct TMsgRecord {
    QString text;
    QString caption;
    int type = mtInformation;
    int buttons = mbOK;
};
