// Message and dialog seams for the contact form tests.
#pragma once

#include "core/ui/ShowMsg.h"

#include <QDialog>
#include <QList>
#include <functional>

struct MsgLog {
    QList<TMsgRecord> shown;
    int answer = mrOk;
    MsgLog()
    {
        SetShowMsgResponder([this](const TMsgRecord& r) {
            shown.append(r);
            return answer;
        });
    }
    ~MsgLog() { SetShowMsgResponder({}); }
    QStringList texts() const
    {
        QStringList t;
        for (const auto& r : shown)
            t << r.text;
        return t;
    }
};

// While alive, every dialog run through ExecDialog goes to the handler; the
// handler's return value (or the dialog's result when it returns -1) is the result.
struct DialogDriver {
    explicit DialogDriver(std::function<int(QDialog&)> handler)
    {
        SetDialogHook([handler](QDialog& d) {
            const int r = handler(d);
            return r == -1 ? d.result() : r;
        });
    }
    ~DialogDriver() { SetDialogHook({}); }
};
