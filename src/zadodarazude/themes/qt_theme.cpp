/*
 * Translates the current desktop theme into what Qt Widgets understand: a palette, a style sheet
 * made by filling named placeholders, and an application font. install() sets the base style,
 * subscribes to skin and palette changes and applies once; later changes come back through
 * apply(), which rebuilds all three from the service's theme. The build functions are static and
 * work from the theme passed in, while the instance keeps the installed flag, the last sheet and a
 * version counter.
 */
#include "themes/qt_theme.h"

#include "themes/font_faces.h"
#include "themes/skin_service.h"
#include "themes/theme_settings.h"

#include <QApplication>
#include <QHash>
#include <QRegularExpression>
#include <QStyleFactory>

namespace {

// The stock controls; custom-painted widgets take their colours from QtTheme::theme().
const char *const kStyleSheet = R"(
QToolTip { color: @primaryText; background-color: @cardBg; border: 1px solid @borderDefault; }
QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox {
    background-color: @inputBg; color: @primaryText; border: 1px solid @borderDefault; border-radius: 4px;
    selection-background-color: @brandPrimary; selection-color: @textOnBrand; padding: 2px 4px;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {
    border-color: @brandPrimary;
}
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
    color: @disabledText;
}
QComboBox QAbstractItemView { background-color: @cardBg; color: @primaryText; selection-background-color: @hoverHighlight; }
QPushButton {
    background-color: @ctl_primaryButtonBg; color: @textOnBrand; border: none; border-radius: 8px; padding: 6px 14px;
}
QPushButton:disabled { background-color: @ctl_primaryButtonDisabledBg; }
QPushButton[gray="true"] { background-color: @ctl_grayButtonBg; }
QToolButton { color: @primaryText; background: transparent; border: none; }
QToolButton:hover { background-color: @hoverHighlight; }
QCheckBox, QRadioButton, QLabel { color: @primaryText; }
QCheckBox:disabled, QRadioButton:disabled, QLabel:disabled { color: @disabledText; }
QMenu { background-color: @cardBg; color: @primaryText; border: 1px solid @borderDefault; }
QMenu::item:selected { background-color: @hoverHighlight; }
QTabBar::tab { color: @secondaryText; background: transparent; padding: 6px 12px; }
QTabBar::tab:selected { color: @brandPrimary; border-bottom: 2px solid @brandPrimary; }
QHeaderView::section { background-color: @stripeBg; color: @secondaryText; border: none; border-bottom: 1px solid @dividerLine; padding: 4px; }
QAbstractItemView { background-color: @panelBg; color: @primaryText; alternate-background-color: @stripeBg;
    selection-background-color: @hoverHighlight; selection-color: @primaryText; border: none; }
QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 8px; margin: 0; }
QScrollBar::handle { background: @scrollbarThumb; border-radius: 4px; min-height: 24px; min-width: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }
QProgressBar { background-color: @cardBg; border: none; border-radius: 2px; color: @primaryText; }
QProgressBar::chunk { background-color: @brandPrimary; border-radius: 2px; }
QSlider::groove:horizontal { background: @bodyText; height: 4px; border-radius: 2px; }
QSlider::handle:horizontal { background: @ctl_selectedBg; width: 12px; margin: -4px 0; border-radius: 6px; }
)";

QString cssColor(Argb color)
{
    // Opaque colours use the short hex form, others rgba() with alpha on the 0 to 255 scale:
    // 0x1F1E6FD9 becomes "rgba(30, 111, 217, 31)".
    if (qAlpha(color) == 255)
        return QStringLiteral("#%1").arg(color & 0x00FFFFFFu, 6, 16, QLatin1Char('0'));
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(QString::number(qRed(color)), QString::number(qGreen(color)), QString::number(qBlue(color)),
             QString::number(qAlpha(color)));
}

void setAll(QPalette &p, QPalette::ColorRole role, Argb color)
{
    // fromRgba keeps the alpha channel, which the QColor constructor taking a QRgb would ignore.
    // All covers the disabled group too, so an exception for that group has to be set afterwards.
    p.setColor(QPalette::All, role, QColor::fromRgba(color));
}

} // namespace

QtTheme &QtTheme::instance()
{
    // Held by pointer and not deleted, so no destructor of this QObject runs during static
    // teardown, after the application object may be gone.
    static QtTheme *theme = new QtTheme(SkinService::instance());
    return *theme;
}

QtTheme::QtTheme(SkinService &service, QObject *parent) : QObject(parent), _service(service) {}

void QtTheme::install()
{
    // A second call must not connect again, or one change would run apply() twice.
    if (_installed)
        return;
    // Set before apply(), so a slot on themeChanged that calls rootControls() already gets the
    // controls.
    _installed = true;
    FontFaces::installSubstitutions();
    // Fusion draws every stock control from the palette and the sheet, the same on every
    // platform.
    if (QStyle *fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(fusion);
    // Each of the two signals runs a full apply() of its own.
    connect(&_service.activeSkinName, &ObservableBase::changed, this, &QtTheme::apply);
    connect(&_service.paletteRevision, &ObservableBase::changed, this, &QtTheme::apply);
    // The connections report later changes only; the theme already current has to be set here.
    apply();
}

// Compares with the stored flag, so repeating a value costs nothing. The flag is stored before
// apply() so that the rebuild can see it, and apply() is called directly because install()
// connects only to the skin name and the palette revision.
void QtTheme::setDarkMode(bool dark)
{
    if (ThemeSettings::isDarkMode() == dark)
        return;
    ThemeSettings::storeDarkMode(dark);
    apply();
}

const DesktopTheme &QtTheme::theme() const
{
    return _service.currentTheme();
}

void QtTheme::apply()
{
    // Comes before theme() is read, so the font, palette and sheet are all built from the state
    // the service has after this call.
    _service.configLoadingByTheme();
    const DesktopTheme &current = theme();
    const QString sheet = buildStyleSheet(current);
    QApplication::setFont(buildFont(current));
    QApplication::setPalette(buildPalette(current));
    // Setting an application style sheet makes Qt restyle the widgets, which is costly, so an
    // identical text is not set again. Font and palette are set on each call.
    if (sheet != _lastSheet) {
        _lastSheet = sheet;
        qApp->setStyleSheet(sheet);
    }
    // Raised before the signal, so a slot that compares paletteVersion() with its cached number
    // sees the new one. It grows even when the colours came out the same.
    ++_version;
    emit themeChanged();
}

// Fills all colour groups alike first, then gives the disabled group its own text colour. Window
// and Shadow come from the desktop theme's own fields, the other roles from its tokens.
QPalette QtTheme::buildPalette(const DesktopTheme &theme)
{
    using C = ThemeColor;
    const RavlenTheme &t = theme.tokens;
    QPalette p;
    setAll(p, QPalette::Window, theme.scaffoldBg);
    setAll(p, QPalette::WindowText, t[C::primaryText]);
    setAll(p, QPalette::Base, t[C::panelBg]);
    setAll(p, QPalette::AlternateBase, t[C::stripeBg]);
    setAll(p, QPalette::Text, t[C::primaryText]);
    setAll(p, QPalette::Button, t[C::cardBg]);
    setAll(p, QPalette::ButtonText, t[C::primaryText]);
    setAll(p, QPalette::BrightText, t[C::textOnBrand]);
    setAll(p, QPalette::Highlight, t[C::brandPrimary]);
    setAll(p, QPalette::HighlightedText, t[C::textOnBrand]);
    setAll(p, QPalette::ToolTipBase, t[C::cardBg]);
    setAll(p, QPalette::ToolTipText, t[C::primaryText]);
    setAll(p, QPalette::PlaceholderText, t[C::textMuted]);
    setAll(p, QPalette::Link, t[C::brandPrimary]);
    setAll(p, QPalette::LinkVisited, t[C::accentText]);
    setAll(p, QPalette::Light, t[C::borderSubtle]);
    setAll(p, QPalette::Midlight, t[C::borderSubtle]);
    setAll(p, QPalette::Mid, t[C::borderDefault]);
    setAll(p, QPalette::Dark, t[C::dividerLine]);
    setAll(p, QPalette::Shadow, theme.shadowColor);
    // Must follow the calls above: setAll writes the disabled group too and would overwrite these
    // three roles.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor::fromRgba(theme.disabledColor));
    return p;
}

// Copies the sheet piece by piece, putting a colour where a known placeholder stood. One pass is
// enough, as inserted colours are not scanned again.
QString QtTheme::renderStyleSheet(const QString &sheet, const DesktopTheme &theme)
{
    // Both kinds of colour share one index range: theme colours take 0 to kThemeColorCount - 1 and
    // control colours follow. "ctl_selectedBg" is control colour 1, so it is stored as
    // kThemeColorCount + 1 and the offset is taken off again at lookup.
    static const QHash<QString, int> names = [] {
        QHash<QString, int> map;
        for (int i = 0; i < kThemeColorCount; ++i)
            map.insert(QString::fromLatin1(themeColorName(ThemeColor(i))), i);
        for (int i = 0; i < kControlColorCount; ++i)
            map.insert(QStringLiteral("ctl_") + QString::fromLatin1(controlColorName(ControlColor(i))),
                       kThemeColorCount + i);
        return map;
    }();
    // Matches the longest run of letters and underscores, so "@cardBgElevated" is not mistaken for
    // "@cardBg" with a tail. A digit ends the name, so a colour name containing one could not be
    // used here.
    static const QRegularExpression placeholder(QStringLiteral("@([A-Za-z_]+)"));
    QString out;
    out.reserve(sheet.size() + sheet.size() / 4);
    qsizetype last = 0;
    for (auto it = placeholder.globalMatch(sheet); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(sheet).mid(last, m.capturedStart() - last);
        const auto found = names.constFind(m.captured(1));
        if (found == names.constEnd()) {
            out += m.captured(0);  // not ours: left for Qt to report
        } else {
            const int index = *found;
            out += cssColor(index < kThemeColorCount ? theme.tokens[ThemeColor(index)]
                                                     : theme.controls[ControlColor(index - kThemeColorCount)]);
        }
        last = m.capturedEnd();
    }
    // Adds the text after the last placeholder, or the whole sheet when there was none.
    out += QStringView(sheet).mid(last);
    return out;
}

QString QtTheme::buildStyleSheet(const DesktopTheme &theme)
{
    return renderStyleSheet(QString::fromLatin1(kStyleSheet), theme);
}

QFont QtTheme::buildFont(const DesktopTheme &theme)
{
    QStringList families;
    const QString primary = theme.fontFamily.isEmpty() ? QStringLiteral("Roboto_Regular") : theme.fontFamily;
    // Flattens the primary face and then the fallbacks into one family list, keeping the first
    // occurrence. Faces may share a family, as "Roboto_Regular" and "Roboto_Medium" both give
    // "Roboto". The faces' weights are not used here.
    for (const QString &face : QStringList{primary} + theme.fontFamilyFallback)
        for (const QString &family : FontFaces::resolve(face).families)
            if (!families.contains(family))
                families << family;
    // Starts from the current application font to keep its size. Families and weight are replaced
    // outright, so repeated calls do not pile up families.
    QFont font = QApplication::font();
    font.setFamilies(families);
    font.setWeight(QFont::Normal);
    return font;
}

// Returns a copy, which does not follow later theme changes. Before install() there is no value,
// though the call itself creates the singleton.
std::optional<RavlenDesktopControlTheme> QtTheme::rootControls()
{
    const QtTheme &theme = instance();
    if (!theme.isInstalled())
        return std::nullopt;
    return theme.theme().controls;
}
