// Tfrm_MoveSms: choose the folder a message is moved or copied to.
#pragma once

#include "core/ui/Basic.h"

class QTreeWidget;

class Tfrm_MoveSms : public Tfrm_Basic {
    Q_OBJECT
public:
    explicit Tfrm_MoveSms(QWidget* parent = nullptr);

    int Mode = 1;
    int SourceFolder = 0;
    int MessageId = 0;
    int RecipientId = 0;

    QTreeWidget* cxTreeView1 = nullptr;

    void FormShow();
    void btnOKClick();
};

bool ShowMoveSms(int mode, int sourceFolder, int messageId, int recipientId);
