// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "annotation/AnnotationContext.h"
#include "annotation/BoardFile.h"

#include <QSize>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace brivanta {

class CScreenCommands;

/// "Save board…", "Open board…" and the exports of the boards: the file dialogs, the messages
/// and the files. The ink they save is the boards' pages while a board shows, else the
/// desktop's. User-interface thread.
class CBoardFiles {
public:
    struct Hooks {
        /// The owner of the dialogs (the toolbar window); may give null.
        std::function<QWidget*()> Owner;
        /// Selects a tracking mode (the pen works the dialogs as a mouse, as for a capture).
        std::function<void(std::int32_t mode)> SelectMode;
    };

    /// Everything borrowed must outlive the object.
    CBoardFiles(AnnotationContext program, CScreenCommands& screens, Hooks hooks);

    /// The board commands (board_command ids); false for any other id.
    bool OnCommand(int id);

    /// Each asks for a file in a dialog, then does its work and says what failed.
    void SaveBoard();
    void OpenBoard();
    void ExportPdf();
    void ExportSvg();

    /// The same without a dialog or a question (another program names the file). False with
    /// the reason in `error`; a board that cannot be opened changes nothing.
    [[nodiscard]] bool SaveBoardTo(const std::string& path, std::string* error);
    [[nodiscard]] bool OpenBoardFrom(const std::string& path, std::string* error);
    [[nodiscard]] bool ExportPdfTo(const std::string& path, std::string* error);
    [[nodiscard]] bool ExportSvgTo(const std::string& path, std::string* error);

private:
    /// A file chosen in the toolkit's own dialog over the board; empty when cancelled.
    std::optional<std::string> ChooseFile(bool save, const char* captionKey, const char* caption,
                                          const QString& filter, const QString& suffix);
    void Tell(const std::string& text);
    [[nodiscard]] Board Current();
    [[nodiscard]] QSize PageSize() const;

    AnnotationContext program_;
    CScreenCommands& screens_;
    Hooks hooks_;
};

} // namespace brivanta
