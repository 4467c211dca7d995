// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>
#include <QSize>
#include <QString>

#include <string>

namespace brivanta {

/// Dialog units of a font: 4 horizontal units are one average character width, 8 vertical
/// units one line height, so dialogs keep their proportions with any font.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        const QFontMetrics fm(font);
        // The average of the Latin letters, as dialog layouts measure it.
        baseX_ = (fm.horizontalAdvance(QStringLiteral(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) / 52;
        baseY_ = fm.height();
    }
    /// The base units themselves: average character width and line height, pixels.
    int BaseX() const { return baseX_; }
    int BaseY() const { return baseY_; }
    int X(int units) const { return units * baseX_ / 4; }
    int Y(int units) const { return units * baseY_ / 8; }
    QSize Size(int w, int h) const { return {X(w), Y(h)}; }
    QRect Rect(int x, int y, int w, int h) const { return {X(x), Y(y), X(w), Y(h)}; }

private:
    int baseX_ = 8;
    int baseY_ = 16;
};

/// A window title from a language text; the fallback when the text is empty, so that the
/// window manager and the panels can still name the window.
inline QString WindowTitle(const std::string& text, const char* fallback) {
    return text.empty() ? QString::fromLatin1(fallback) : QString::fromStdString(text);
}

} // namespace brivanta
