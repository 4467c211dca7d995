// SPDX-License-Identifier: GPL-3.0-or-later
#include "annotation/CBoardFiles.h"

#include "annotation/BoardExport.h"
#include "annotation/CScreenCommands.h"
#include "platform/Log.h"
#include "tracking/TrackingMode.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QStandardPaths>

namespace brivanta {
namespace {

// The built-in English texts, for a language file without them.
constexpr const char* kSaveBoardCaption = "Save Board";
constexpr const char* kOpenBoardCaption = "Open Board";
constexpr const char* kExportPdfCaption = "Export Board to PDF";
constexpr const char* kExportSvgCaption = "Export Page to SVG";
// The %s here and in the next three texts is filled by FilledIn: with the reason of the failure in
// the first three, with the file's path in the last.
constexpr const char* kSaveFailed = "The board could not be saved: %s";
constexpr const char* kOpenFailed = "The board could not be opened: %s. Nothing was changed.";
constexpr const char* kExportFailed = "The board could not be exported: %s";
constexpr const char* kReplaceInk = "Replace the ink shown now with the board from %s?";

// An empty text from the catalog counts as missing and gives way to the built-in one.
std::string TextOr(const TextCatalog& catalog, const char* key, const char* builtIn) {
    std::string text = catalog.CatalogText("String Table", key, 300);
    return text.empty() ? std::string(builtIn) : text;
}

// `text` with its first "%s" replaced: a language file's text is never a format.
std::string FilledIn(std::string text, const std::string& value) {
    // A percent sign in the value stays as it is, so a path with "%d" in its name is shown
    // unchanged. A text without "%s" is returned as it stands, without the value.
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, value);
    return text;
}

// Strokes alone count, eraser strokes among them; a board of empty pages has no ink, even when a
// page holds a picture.
bool AnyInk(const Board& board) {
    for (const BoardPage& page : board.Pages)
        if (!page.Strokes.empty())
            return true;
    return false;
}

QString BoardFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    // The system may name a documents folder that does not exist; the dialog then starts in the
    // home folder.
    if (!documents.isEmpty() && QDir(documents).exists())
        return documents;
    return QDir::homePath();
}

} // namespace

CBoardFiles::CBoardFiles(AnnotationContext program, CScreenCommands& screens, Hooks hooks)
    : program_(std::move(program)), screens_(screens), hooks_(std::move(hooks)) {}

// True means that the id was one of these, not that the command succeeded: the results of the page
// commands are dropped, and a cancelled dialog returns true as well.
bool CBoardFiles::OnCommand(int id) {
    ScreenCommands& c = screens_.Commands();
    switch (id) {
    case board_command::WhiteBoard:
        (void)c.ShowBoard(BoardBackground::White);
        return true;
    case board_command::BlackBoard:
        (void)c.ShowBoard(BoardBackground::Black);
        return true;
    case board_command::NewPage:
        (void)c.NewPage();
        return true;
    case board_command::NextPage:
        (void)c.NextPage();
        return true;
    case board_command::PreviousPage:
        (void)c.PreviousPage();
        return true;
    case board_command::CloseBoard:
        (void)c.CloseBoard();
        return true;
    case board_command::SaveBoard:
        SaveBoard();
        return true;
    case board_command::OpenBoard:
        OpenBoard();
        return true;
    case board_command::ExportPdf:
        ExportPdf();
        return true;
    case board_command::ExportSvg:
        ExportSvg();
        return true;
    default:
        return false;
    }
}

QSize CBoardFiles::PageSize() const {
    const ScreenArea bounds = program_.Platform.Screen ? program_.Platform.Screen->Bounds() : ScreenArea{};
    // An empty screen area would give pages without a size, so 1024 by 768 stands in for it.
    return bounds.Empty() ? QSize(1024, 768) : QSize(bounds.Width(), bounds.Height());
}

Board CBoardFiles::Current() {
    const QSize size = PageSize();
    return screens_.Commands().CurrentBoard(size.width(), size.height());
}

// The text goes to the log first, so it is kept even when there is no message box to show it.
void CBoardFiles::Tell(const std::string& text) {
    Log(logcat::Annotation, text);
    if (program_.Platform.Boxes)
        (void)program_.Platform.Boxes->Show(text, {}, MessageButtons::Ok);
}

std::optional<std::string> CBoardFiles::ChooseFile(bool save, const char* captionKey, const char* caption,
                                                   const QString& filter, const QString& suffix) {
    QWidget* owner = hooks_.Owner ? hooks_.Owner() : nullptr;
    QFileDialog dialog(owner, QString::fromStdString(TextOr(program_.Catalog, captionKey, caption)), BoardFolder(),
                       filter);
    // The toolkit's own dialog, the same on every desktop, over the board, as the capture's.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet; opening takes just a file that is there.
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // Added to a name typed without an extension: "lesson" becomes "lesson.brivanta" when a board
    // is saved.
    dialog.setDefaultSuffix(suffix);
    // The pen works the dialog as a mouse.
    if (hooks_.SelectMode)
        hooks_.SelectMode(static_cast<std::int32_t>(TrackingMode::Mouse));
    // The flag covers exactly the time the dialog runs. It is cleared before the result is looked
    // at, so a cancelled dialog does not leave it set.
    program_.ModalActive.store(true);
    Log(logcat::Ui, std::string(save ? "save" : "open") + " dialog: " + caption);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    program_.ModalActive.store(false);
    if (!chosen)
        return std::nullopt;
    // encodeName gives the bytes the system uses for file names, which is what the calls to open
    // and rename take.
    return QFile::encodeName(dialog.selectedFiles().front()).toStdString();
}

// The board is collected at this call, so from SaveBoard it holds the ink as it is after the
// dialog has closed.
bool CBoardFiles::SaveBoardTo(const std::string& path, std::string* error) {
    if (!WriteBoardFile(path, Current(), error))
        return false;
    Log(logcat::Annotation, "board saved to " + path);
    return true;
}

bool CBoardFiles::OpenBoardFrom(const std::string& path, std::string* error) {
    // The whole file is read and checked before the screens are touched, so a damaged one leaves
    // the present ink alone.
    BoardReadResult read = ReadBoardFile(path);
    if (!read.Contents) {
        if (error)
            *error = read.Reason;
        return false;
    }
    if (!screens_.Commands().ShowOpenedBoard(std::move(*read.Contents))) {
        if (error)
            *error = "the board could not be shown";
        return false;
    }
    Log(logcat::Annotation, "board opened from " + path);
    return true;
}

bool CBoardFiles::ExportPdfTo(const std::string& path, std::string* error) {
    // The pages and their size come from the same copy of the board; the present screen's size is
    // used just when the board does not know its own.
    const Board board = Current();
    if (!ExportBoardPdf(board, BoardPageSize(board, PageSize()), path, error))
        return false;
    Log(logcat::Annotation, "board exported to " + path);
    return true;
}

bool CBoardFiles::ExportSvgTo(const std::string& path, std::string* error) {
    const Board board = Current();
    // The index relies on the rule that a board has at least one page and that its current page is
    // one of them.
    if (!ExportPageSvg(board.Pages[board.CurrentPage], BoardPageSize(board, PageSize()), path, error))
        return false;
    Log(logcat::Annotation, "board page exported to " + path);
    return true;
}

void CBoardFiles::SaveBoard() {
    const auto path = ChooseFile(true, "Save Board Caption", kSaveBoardCaption,
                                 QStringLiteral("Brivanta board (*.brivanta)"), QStringLiteral("brivanta"));
    std::string error;
    // Without a path the user cancelled: nothing is written and no message appears.
    if (path && !SaveBoardTo(*path, &error))
        Tell(FilledIn(TextOr(program_.Catalog, "Msg_Board_Save_Failed", kSaveFailed), error));
}

// Goes through the steps of OpenBoardFrom itself, because the question about the present ink has
// to come between reading the file and showing it.
void CBoardFiles::OpenBoard() {
    const auto path = ChooseFile(false, "Open Board Caption", kOpenBoardCaption,
                                 QStringLiteral("Brivanta board (*.brivanta)"), QStringLiteral("brivanta"));
    if (!path)
        return;
    // Read first: a file that cannot be opened asks nothing and changes nothing.
    BoardReadResult read = ReadBoardFile(*path);
    if (!read.Contents) {
        Tell(FilledIn(TextOr(program_.Catalog, "Msg_Board_Open_Failed", kOpenFailed), read.Reason));
        return;
    }
    const ScreenCommands& c = screens_.Commands();
    const QSize size = PageSize();
    // Current gives the ink being shown, which is the desktop's when no board is up. The pages
    // kept in the book are therefore looked at as well, so that ink on a hidden board also leads
    // to the question.
    const bool inkGoes = AnyInk(Current()) ||
                         (!c.Book().Empty() && AnyInk(c.Book().Snapshot({}, size.width(), size.height())));
    // An answer other than Yes keeps the present ink, and the board just read is dropped.
    if (inkGoes && program_.Platform.Boxes &&
        program_.Platform.Boxes->Show(FilledIn(TextOr(program_.Catalog, "Msg_Board_Replace", kReplaceInk), *path), {},
                                      MessageButtons::YesNo) != MessageResult::Yes)
        return;
    // The contents are moved out here, so they must not be used afterwards.
    if (!screens_.Commands().ShowOpenedBoard(std::move(*read.Contents)))
        Tell(FilledIn(TextOr(program_.Catalog, "Msg_Board_Open_Failed", kOpenFailed), "the board could not be shown"));
    else
        Log(logcat::Annotation, "board opened from " + *path);
}

void CBoardFiles::ExportPdf() {
    const auto path = ChooseFile(true, "Export PDF Caption", kExportPdfCaption, QStringLiteral("PDF (*.pdf)"),
                                 QStringLiteral("pdf"));
    std::string error;
    // The writing starts after the dialog is done, and a failure is told with the reason that
    // ExportPdfTo gave.
    if (path && !ExportPdfTo(*path, &error))
        Tell(FilledIn(TextOr(program_.Catalog, "Msg_Board_Export_Failed", kExportFailed), error));
}

void CBoardFiles::ExportSvg() {
    const auto path = ChooseFile(true, "Export SVG Caption", kExportSvgCaption, QStringLiteral("SVG (*.svg)"),
                                 QStringLiteral("svg"));
    std::string error;
    // Exports the current page alone, where the PDF gets the whole board; both share one failure
    // text.
    if (path && !ExportSvgTo(*path, &error))
        Tell(FilledIn(TextOr(program_.Catalog, "Msg_Board_Export_Failed", kExportFailed), error));
}

} // namespace brivanta
