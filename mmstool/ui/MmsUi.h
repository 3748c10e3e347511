// The forms' side of TMmsDM: the message box and hourglass seams, the template
// upgrade's progress dialog, the shared file dialogs and the tool's look.
#pragma once

#include <QString>

class QDialog;
class QHBoxLayout;
class QPushButton;
class QLabel;
class QMovie;
class QTableView;
class QWidget;

namespace Zimbrel {

// Called once at start-up, before the data module is created.
void InstallMmsUiSeams();
// The fixed style sheet standing for the skin of every window of the tool.
QString MmsStyleSheet();

// The shared open and save dialogs: they start in OpenPath / SavePath and
// remember the folder of a chosen file in Config.ini. Empty when cancelled,
// and when an open dialog's file is not a regular file (the user is told).
QString ShowOpenDialog(QWidget* parent, const QString& title, const QString& filter);
QString ShowSaveDialog(QWidget* parent, const QString& title, const QString& filter);

// A frame's picture in a view, fitted and animated for GIF; the view's previous
// animation (movie, owned by the view) goes. An empty path clears the view.
void ShowFramePicture(QLabel* view, QMovie*& movie, const QString& path);

// The two grid helpers: every row selected, and each row's selection toggled
// (only for a grid that allows more than one row).
void GridSelectAll(QTableView* grid);
void GridInvertSelect(QTableView* grid);

// The tool's small dialogs: no border icons, and a closing row of
// "确定[&O]" and "取消[&C]" (Cancel rejects).
void NoBorderIcons(QDialog* dialog);
QHBoxLayout* OkCancelRow(QDialog* dialog, QPushButton** ok, QPushButton** cancel);

} // namespace Zimbrel
