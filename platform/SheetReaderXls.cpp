// .xls through FreeXL. The handle stays open while the reader is open.
// glib first: its headers use the word Qt defines as a macro.
#include <gsf/gsf.h>

#include "platform/SheetReaderSource.h"

#include <QFile>
#include <freexl.h>

namespace {

// An OLE2 file holding an encrypted OOXML package instead of a workbook.
bool IsEncryptedPackage(const QString& path)
{
    gsf_init();
    GError* err = nullptr;
    GsfInput* in = gsf_input_stdio_new(QFile::encodeName(path).constData(), &err);
    if (err)
        g_error_free(err);
    if (!in)
        return false;
    bool found = false;
    GsfInfile* ole = gsf_infile_msole_new(in, nullptr);
    if (ole) {
        GsfInput* child = gsf_infile_child_by_name(ole, "EncryptedPackage");
        found = child != nullptr;
        if (child)
            g_object_unref(child);
        g_object_unref(ole);
    }
    g_object_unref(in);
    return found;
}

class TXlsSource : public TSheetSource {
public:
    ~TXlsSource() override
    {
        if (handle_)
            freexl_close(handle_);
    }

    bool open(const QString& path, QStringList& sheets, QString& error) override
    {
        const int rc = freexl_open(QFile::encodeName(path).constData(), &handle_);
        if (rc != FREEXL_OK) {
            if (handle_)
                freexl_close(handle_);
            handle_ = nullptr;
            error = IsEncryptedPackage(path) ? SheetMsgEncrypted() : SheetMsgDamaged();
            return false;
        }
        unsigned int info = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK && info == FREEXL_BIFF_OBFUSCATED) {
            error = SheetMsgEncrypted();
            return false;
        }
        unsigned int count = 0;
        if (freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK || count == 0) {
            error = SheetMsgDamaged();
            return false;
        }
        if (freexl_get_info(handle_, FREEXL_BIFF_DATEMODE, &info) == FREEXL_OK)
            date1904_ = info == FREEXL_BIFF_DATEMODE_1904;
        for (unsigned int i = 0; i < count; ++i) {
            const char* name = nullptr;
            if (freexl_get_worksheet_name(handle_, (unsigned short)i, &name) != FREEXL_OK) {
                error = SheetMsgDamaged();
                return false;
            }
            sheets << QString::fromUtf8(name ? name : "");
        }
        return true;
    }

    bool loadSheet(int index, TSheetCells& cells, QString& error) override
    {
        if (freexl_select_active_worksheet(handle_, (unsigned short)index) != FREEXL_OK) {
            error = SheetMsgDamaged();
            return false;
        }
        unsigned int rows = 0;
        unsigned short cols = 0;
        if (freexl_worksheet_dimensions(handle_, &rows, &cols) != FREEXL_OK) {
            error = SheetMsgDamaged();
            return false;
        }
        for (unsigned int r = 0; r < rows; ++r) {
            for (unsigned short c = 0; c < cols; ++c) {
                FreeXL_CellValue v;
                if (freexl_get_cell_value(handle_, r, c, &v) != FREEXL_OK) {
                    error = SheetMsgDamaged();
                    return false;
                }
                cells.set(int(r) + 1, int(c) + 1, convert(v));
            }
        }
        return true;
    }

private:
    static TSheetCell textCell(TCellKind kind, const char* s)
    {
        TSheetCell c;
        c.text = QString::fromUtf8(s ? s : "");
        c.kind = c.text.isEmpty() ? TCellKind::Empty : kind;
        return c;
    }

    TSheetCell convert(const FreeXL_CellValue& v) const
    {
        switch (v.type) {
        case FREEXL_CELL_INT:
            return SheetNumberCell(v.value.int_value);
        case FREEXL_CELL_DOUBLE:
            return SheetNumberCell(v.value.double_value);
        case FREEXL_CELL_TEXT:
        case FREEXL_CELL_SST_TEXT:
            return textCell(TCellKind::Text, v.value.text_value);
        case FREEXL_CELL_DATE:
            return textCell(TCellKind::Date, v.value.text_value);
        case FREEXL_CELL_DATETIME:
            return textCell(TCellKind::DateTime, v.value.text_value);
        case FREEXL_CELL_TIME:
            return textCell(TCellKind::Time, v.value.text_value);
        default:
            return TSheetCell();
        }
    }

    const void* handle_ = nullptr;
    bool date1904_ = false;
};

}  // namespace

std::unique_ptr<TSheetSource> NewXlsSource() { return std::make_unique<TXlsSource>(); }
