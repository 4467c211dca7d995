// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDialog>

#include <cstdint>

class QLabel;
class QSlider;

namespace brivanta {

class TextCatalog;

/// The custom line width dialog: a slider from 3 to 100 pixels (a tick every 5, page 5) with
/// the chosen number shown above it. The toolbar sets the width before running it and reads
/// it after OK; Cancel leaves the width as it was.
class CLineWidthDlg final : public QDialog {
    Q_OBJECT
public:
    static constexpr int kIdSlider = 1079;
    static constexpr int kIdLabel = 1080;
    static constexpr int kMinWidth = 3;
    static constexpr int kMaxWidth = 100;

    /// Texts from the catalog: caption "Custom Line Dialog"/"Caption", the buttons
    /// "String Table"/"OK Button" and "Cancel Button".
    CLineWidthDlg(const TextCatalog& catalog, QWidget* parent = nullptr);

    /// The width to start from. One outside 3..100 puts the slider at the nearest end while
    /// the label still shows the number handed in; OK then gives that end.
    void SetWidth(std::int32_t width);
    /// The width: as set, or the slider's after OK.
    [[nodiscard]] std::int32_t Width() const { return width_; }

    QSlider* Slider() const { return slider_; }
    QLabel* Label() const { return label_; }

    void accept() override;

private:
    std::int32_t width_ = 0;
    QSlider* slider_ = nullptr;
    QLabel* label_ = nullptr;
};

} // namespace brivanta
