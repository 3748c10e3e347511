// The column list of the sheet imports: one checkable row per file column with
// its first two values and the field it is mapped to, and the field chooser that
// opens over a checked row's field.
#pragma once

#include <QComboBox>
#include <QStringList>
#include <QTreeWidget>
#include <functional>

inline const QString MappingFieldTakenText = QStringLiteral("您所选的数据库字段已经与其它的EXCEL字段对应！");
inline const QString MappingIncompleteText = QStringLiteral("您所选的文件字段没有完全对应数据库字段");
inline const QString MappingNoneCheckedText = QStringLiteral("您还没有选择文件字段！");

// A field is chosen by Enter, by a click in the open list or by leaving the box;
// the arrow keys, typing and the wheel only move through the fields.
class TMappingChooser : public QComboBox {
    Q_OBJECT
public:
    explicit TMappingChooser(QWidget* parent = nullptr);

signals:
    void Chosen();
    void Left();     // the focus went elsewhere in the window
    void Dropped();  // Esc: closed without a choice

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    bool stepping_ = false;
};

// A field the chooser offers: its caption in "对应数据库字段" and the texts of the
// hidden columns after it.
struct TMappingField {
    QString caption;
    QStringList hidden;
};

class TSheetMappingList : public QTreeWidget {
    Q_OBJECT
public:
    enum { ColFile, ColFirst, ColSecond, ColField, ColHidden };

    // "文件字段", "文件第一行数据", "文件第二行数据", "对应数据库字段", then the hidden columns.
    // owner: the dialog's class, for the error log.
    TSheetMappingList(const char* owner, const QStringList& hiddenHeaders, QWidget* parent = nullptr);

    TMappingChooser* Chooser() const { return chooser_; }
    void SetFields(const QList<TMappingField>& fields);

    void ClearColumns();
    // An unchecked row without field; data is kept in the first column (Qt::UserRole).
    QTreeWidgetItem* AddColumn(const QString& caption, const QString& first, const QString& second,
                               const QVariant& data = {});
    bool IsChecked(int row) const;
    // The offered field the row is mapped to, -1 when none.
    int FieldOf(int row) const;

    // A click on a row: a checked row gets the chooser over its field, an
    // unchecked one loses its field.
    void RowClicked(QTreeWidgetItem* item);
    bool ChooserOpen() const { return row_ >= 0; }
    // The chooser's field for its row. A field another row has is refused with
    // the message; the chooser then stays for another choice unless leaving.
    bool CommitChooser(bool leaving = false);
    void CloseChooser();
    // Maps a row directly; false (with the message) when refused.
    bool Map(int row, int field);

    // The check before an import: the message for a checked row without field
    // (that row in *row) or for no checked row; empty when every checked row has one.
    QString Refusal(int* row = nullptr) const;

    // The chooser of a row without field shows no field (else the first one).
    bool EmptyChooser = false;
    // A further word of the dialog on a row taking a field; false refuses (it says why).
    std::function<bool(int row, int field)> Accepting;

signals:
    void CheckChanged(int row, bool on);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    void setField(QTreeWidgetItem* item, int field);
    // The chooser shows the field the open row holds.
    void showRowField();

    QByteArray owner_;
    TMappingChooser* chooser_;
    QList<TMappingField> fields_;
    int hiddenCount_;
    int row_ = -1;
    bool filling_ = false;
    bool committing_ = false;
};
