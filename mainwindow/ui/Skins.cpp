/*
 * Turns a skin name into a Fusion-style application palette and a short style sheet for the panel,
 * the navigation bar and the tool box tabs, and remembers the name applied last. The name goes
 * through SkinIndex, whose result indexes kSkins directly, so both must keep the same order and
 * count of eight.
 */
#include "mainwindow/ui/Skins.h"

#include "mainwindow/MainLogic.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace {
struct TSkinColours {
    const char* window;    // window and panels
    const char* base;      // edits and lists
    const char* button;
    const char* highlight;
    const char* text;
    const char* accent;    // toolbar and navigation headers
};

// Same order as SkinNames.
const TSkinColours kSkins[8] = {
    {"#e4eefa", "#ffffff", "#d6e6f8", "#3a78c3", "#10243e", "#bcd6f3"}, // LiquidSky
    {"#f5eaf4", "#ffffff", "#ecd9ea", "#a0559a", "#3a1838", "#e2c5df"}, // Lilian
    {"#f2f2f2", "#ffffff", "#e6e6e6", "#3d7fbf", "#1c1c1c", "#d9e4ef"}, // iMaginary
    {"#2e2e2e", "#3a3a3a", "#454545", "#5a8fd0", "#f0f0f0", "#1f1f1f"}, // black
    {"#fbe6ea", "#ffffff", "#f5d0d8", "#c8385a", "#44101e", "#f1bccb"}, // Valentine
    {"#dbe6f4", "#ffffff", "#c9dbf0", "#2f5f9e", "#0f2440", "#b3cbea"}, // Xmas2008Blue
    {"#f1e6d4", "#fffaf2", "#e6d3b5", "#a0703c", "#3b2812", "#dcc39c"}, // Caramel
    {"#e5f0dc", "#ffffff", "#d3e6c4", "#4f8a35", "#1c3010", "#c2dcae"}, // Office2007Green
};

QString g_applied;
} // namespace

bool ApplySkin(const QString& name)
{
    const int i = SkinIndex(name);
    // An unknown name (negative index) or no application object returns false before anything
    // changes.
    if (i < 0 || !qApp)
        return false;
    const TSkinColours& c = kSkins[i];
    // Fusion draws from the palette, so the colours below reach every widget; if the style cannot
    // be created the current one stays.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    QPalette p;
    const QColor text(c.text);
    p.setColor(QPalette::Window, QColor(c.window));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor(c.base));
    p.setColor(QPalette::AlternateBase, QColor(c.window));
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, QColor(c.button));
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::Highlight, QColor(c.highlight));
    // Selected text is white in every skin, whatever its text colour.
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(c.base));
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, text.lighter(160));
    // Disabled text is the same grey (128, 128, 128) in all eight skins.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    QApplication::setPalette(p);
    // %1 is the accent, %2 the window colour and %3 the highlight; for LiquidSky the tool box tabs
    // get background #bcd6f3 and a #3a78c3 border.
    qApp->setStyleSheet(QStringLiteral("#Panel1 { background: %1; }"
                                       "#dxnvbrMain > QWidget { background: %2; }"
                                       "QToolBox::tab { background: %1; border: 1px solid %3; padding: 3px; }"
                                       "QToolBox::tab:selected { font-weight: bold; }")
                            .arg(QLatin1String(c.accent), QLatin1String(c.window), QLatin1String(c.highlight)));
    // Set only after a successful apply, so AppliedSkin keeps the previous name when a name is
    // rejected.
    g_applied = name;
    return true;
}

QString AppliedSkin()
{
    return g_applied;
}
