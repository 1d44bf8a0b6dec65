/*
 * Builds every command row once, on first use, and serves the window the rows, the tool bar's
 * order and the menus' titles. MakeRows appends the rows in menu order through a local helper. The
 * small wrappers above turn a member function of the document, the edit commands or the view into
 * a row's rule or action. Each wrapper looks up its object through the frame when it runs, so a
 * row holds no pointer of its own to a document or widget. Find and the other lookups read the one
 * static list.
 */
#include "app/CommandTable.h"

#include <QStatusBar>
#include <QToolBar>

#include "app/EditCommands.h"
#include "app/MainFrame.h"
#include "app/RecentFileList.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

using namespace Resource;

namespace
{
using CRow = CCommandTable::CRow;

// Turns a modifier-and-key combination such as Qt::CTRL | Qt::Key_N into the single-chord sequence
// the rows store.
QKeySequence Key(QKeyCombination key)
{
    return QKeySequence(key);
}

// The link commands: one at a time, since a second one arriving while the
// first waits in a box would meet the port and the worker half-way.
std::function<void(CMainFrame&)> LinkCommand(void (COxilumeDoc::*pfnCommand)())
{
    // The busy test is made when the command runs, not when it is shown. A command that arrives
    // while the link is busy, or with no document, is dropped rather than queued.
    return [pfnCommand](CMainFrame& frame) {
        COxilumeDoc* pDoc = frame.Document();
        if (pDoc && !pDoc->IsLinkBusy())
            (pDoc->*pfnCommand)();
    };
}

// Without a document the command is unavailable, and the document's own rule is never asked.
std::function<bool(const CMainFrame&)> LinkRule(bool (COxilumeDoc::*pfnRule)() const)
{
    return [pfnRule](const CMainFrame& frame) { return frame.Document() && (frame.Document()->*pfnRule)(); };
}

// Edit rules go straight to the frame's edit commands, whose rules answer false on their own while
// no text widget is set.
std::function<bool(const CMainFrame&)> EditRule(bool (CEditCommands::*pfnRule)() const)
{
    return [pfnRule](const CMainFrame& frame) { return (frame.Edit().*pfnRule)(); };
}

std::function<void(CMainFrame&)> EditCommand(void (CEditCommands::*pfnCommand)())
{
    return [pfnCommand](CMainFrame& frame) { (frame.Edit().*pfnCommand)(); };
}

// Takes a plain function, so only a lambda without captures fits; with no view the command does
// nothing.
std::function<void(CMainFrame&)> ViewCommand(void (*pfnCommand)(COxilumeView&))
{
    return [pfnCommand](CMainFrame& frame) {
        if (COxilumeView* pView = frame.View())
            pfnCommand(*pView);
    };
}

// No embedded objects and no split window: nothing handles these.
bool Never(const CMainFrame&)
{
    return false;
}

// Recent-file row nIndex takes the id kIdFileMru1 + nIndex, so those ids must run on without gaps.
CRow RecentFileRow(int nIndex)
{
    CRow row;
    row.nId = kIdFileMru1 + nIndex;
    row.eMenu = CCommandTable::FileMenu;
    // One separator above the first entry sets the whole list apart from the commands above it.
    row.bSeparatorBefore = nIndex == 0;
    // The place of the list while it is empty; the list writes its entries here.
    row.pszMenuText = "Recent File";
    row.pszString = "Open this document";
    // Available only while the list holds an entry at this place: with two recent files, rows 0
    // and 1 are enabled and the rest are not.
    row.fnEnabled = [nIndex](const CMainFrame& frame) { return nIndex < frame.RecentFiles().Count(); };
    row.fnRun = [nIndex](CMainFrame& frame) { frame.OnOpenRecentFile(nIndex); };
    return row;
}

// Rows come out in the order they are added, which is the order of each menu's items.
QList<CRow> MakeRows()
{
    using T = CCommandTable;
    QList<CRow> list;
    // Add fills every field except bCheckable and appends the row.
    auto Add = [&list](int nId, T::EMenu eMenu, bool bSeparatorBefore, const char* pszMenuText,
                       const char* pszString, QList<QKeySequence> listKeys,
                       std::function<bool(const CMainFrame&)> fnEnabled, std::function<void(CMainFrame&)> fnRun) {
        CRow row;
        row.nId = nId;
        row.eMenu = eMenu;
        row.bSeparatorBefore = bSeparatorBefore;
        row.pszMenuText = pszMenuText;
        row.pszString = pszString;
        row.listKeys = std::move(listKeys);
        row.fnEnabled = std::move(fnEnabled);
        row.fnRun = std::move(fnRun);
        list.append(row);
        // The pointer lets the caller set bCheckable; appending may move the list's storage, so
        // the pointer must be used before the next Add.
        return &list.last();
    };
    const bool kSep = true;

    // File
    Add(kIdFileNew, T::FileMenu, false, "&New\tCtrl+N", "Create a new document\nNew", {Key(Qt::CTRL | Qt::Key_N)},
        {}, [](CMainFrame& f) { f.OnFileNew(); });
    // An empty rule, as here, leaves the command always available.
    Add(kIdFileOpen, T::FileMenu, false, "&Open...\tCtrl+O", "Open an existing document\nOpen",
        {Key(Qt::CTRL | Qt::Key_O)}, {}, [](CMainFrame& f) { f.OnFileOpen(); });
    Add(kIdFileSave, T::FileMenu, false, "&Save\tCtrl+S", "Save the active document\nSave", {Key(Qt::CTRL | Qt::Key_S)},
        {}, [](CMainFrame& f) { f.DoFileSave(); });
    Add(kIdFileSaveAs, T::FileMenu, false, "Save &As...", "Save the active document with a new name\nSave As", {}, {},
        [](CMainFrame& f) { f.DoSave(); });
    // One row for each id from kIdFileMru1 to kIdFileMru4, in order.
    for (int i = 0; i < kIdFileMru4 - kIdFileMru1 + 1; ++i)
        list.append(RecentFileRow(i));
    // Closes the main window through close(), so the window's close event handling runs.
    Add(kIdAppExit, T::FileMenu, kSep, "E&xit", "Quit the application; prompts to save documents\nExit", {}, {},
        [](CMainFrame& f) { f.close(); });

    // Edit
    Add(kIdEditUndo, T::EditMenu, false, "&Undo\tCtrl+Z", "Undo the last action\nUndo",
        {Key(Qt::CTRL | Qt::Key_Z), Key(Qt::ALT | Qt::Key_Backspace)}, EditRule(&CEditCommands::CanUndo),
        EditCommand(&CEditCommands::Undo));
    // Each edit rule is asked again inside its command, so a key pressed while the item is
    // disabled does nothing.
    Add(kIdEditCut, T::EditMenu, kSep, "Cu&t\tCtrl+X", "Cut the selection and put it on the Clipboard\nCut",
        {Key(Qt::CTRL | Qt::Key_X), Key(Qt::SHIFT | Qt::Key_Delete)}, EditRule(&CEditCommands::CanCut),
        EditCommand(&CEditCommands::Cut));
    Add(kIdEditCopy, T::EditMenu, false, "&Copy\tCtrl+C", "Copy the selection and put it on the Clipboard\nCopy",
        {Key(Qt::CTRL | Qt::Key_C), Key(Qt::CTRL | Qt::Key_Insert)}, EditRule(&CEditCommands::CanCopy),
        EditCommand(&CEditCommands::Copy));
    Add(kIdEditPaste, T::EditMenu, false, "&Paste\tCtrl+V", "Insert Clipboard contents\nPaste",
        {Key(Qt::CTRL | Qt::Key_V), Key(Qt::SHIFT | Qt::Key_Insert)}, EditRule(&CEditCommands::CanPaste),
        EditCommand(&CEditCommands::Paste));
    Add(kIdEditSelectAll, T::EditMenu, false, "Select A&ll\tCtrl+A", "Select the entire document\nSelect All",
        {Key(Qt::CTRL | Qt::Key_A)}, EditRule(&CEditCommands::CanSelectAll), EditCommand(&CEditCommands::SelectAll));
    // The frame is passed as the owner of the find dialog.
    Add(kIdEditFind, T::EditMenu, kSep, "&Find...\tCtrl+F", "Find the specified text\nFind",
        {Key(Qt::CTRL | Qt::Key_F)}, EditRule(&CEditCommands::CanFind),
        [](CMainFrame& f) { f.Edit().Find(&f); });
    // Stays unavailable until a first search has been remembered.
    Add(kIdEditRepeat, T::EditMenu, false, "F&ind Next\tF3", "Repeat the last action\nRepeat", {Key(Qt::Key_F3)},
        EditRule(&CEditCommands::CanFindNext), EditCommand(&CEditCommands::FindNext));
    // The text after the tab is shown as it stands; the key itself is Ctrl+R.
    Add(kIdClearScreen, T::EditMenu, kSep, "C&Lear Screen\tCtrl-R", "Clear Screen\nClear Screen",
        {Key(Qt::CTRL | Qt::Key_R)}, {}, [](CMainFrame& f) {
            if (f.Document())
                f.Document()->OnClearScreen();
        });
    // No menu item: this command is reached only through Ctrl+H.
    Add(kIdEditReplace, T::NoMenu, false, nullptr, "Replace specific text with different text\nReplace",
        {Key(Qt::CTRL | Qt::Key_H)}, EditRule(&CEditCommands::CanReplace),
        [](CMainFrame& f) { f.Edit().Replace(&f); });

    // View
    CRow* pToolbar = Add(kIdViewToolbar, T::ViewMenu, false, "&Toolbar", "Show or hide the toolbar\nToggle ToolBar", {},
                         {}, [](CMainFrame& f) { f.ToolBar()->setVisible(!f.ToolBar()->isVisible()); });
    // Set now, while the pointer from Add still points into the list.
    pToolbar->bCheckable = true;
    CRow* pStatus =
        Add(kIdViewStatusBar, T::ViewMenu, false, "&Status Bar", "Show or hide the status bar\nToggle StatusBar", {}, {},
            [](CMainFrame& f) { f.statusBar()->setVisible(!f.statusBar()->isVisible()); });
    pStatus->bCheckable = true;

    // Setup
    Add(kIdComSetup, T::SetupMenu, false, "CO&M Setup", "COM Setup\nCOM Setup", {}, {},
        LinkCommand(&COxilumeDoc::OnComSetup));

    // Help
    Add(kIdHowToUse, T::HelpMenu, false, "How to Use..", "How to use..\nHow to use..", {}, {},
        [](CMainFrame& f) { f.OnHelpHowToUse(); });
    Add(kIdAppAbout, T::HelpMenu, false, "&About Oxilume...",
        "Display program information, version number and copyright\nAbout", {}, {},
        [](CMainFrame& f) { f.OnAppAbout(); });

    // The tool bar's own. The key names in the tool tips are bound as keys
    // too; the keys also work with the tool bar hidden or floating.
    Add(kIdComPortStart, T::NoMenu, false, nullptr, "COM Port Start\nCOM Port Start(F9)", {Key(Qt::Key_F9)},
        LinkRule(&COxilumeDoc::CanComPortStart), LinkCommand(&COxilumeDoc::OnComPortStart));
    // The document's rule decides whether the button is enabled; LinkCommand still drops the call
    // while the link is busy.
    Add(kIdComPortStop, T::NoMenu, false, nullptr, "COM Port Stop\nCOM Port Stop(F10)", {Key(Qt::Key_F10)},
        LinkRule(&COxilumeDoc::CanComPortStop), LinkCommand(&COxilumeDoc::OnComPortStop));
    Add(kIdMemoryStart, T::NoMenu, false, nullptr, "Memory Transmission Start\nMemory Transmission Start(F11)",
        {Key(Qt::Key_F11)}, LinkRule(&COxilumeDoc::CanMemoryStart), LinkCommand(&COxilumeDoc::OnMemoryStart));
    Add(kIdMemoryStop, T::NoMenu, false, nullptr, "Memory Transmission Stop\nMemory Transmission Stop(F12)",
        {Key(Qt::Key_F12)}, LinkRule(&COxilumeDoc::CanMemoryStop), LinkCommand(&COxilumeDoc::OnMemoryStop));
    // A command of its own beside the menu's Clear Screen, with no key.
    Add(kIdClearScreenBar, T::NoMenu, false, nullptr, "Clear Screen\nClear Screen(Ctrl-R)", {}, {},
        [](CMainFrame& f) {
            // Same action as the Edit menu's Clear Screen, under its own id, with its own tool tip
            // and no key.
            if (f.Document())
                f.Document()->OnClearScreen();
        });

    // Keys without a handler here: they are taken and do nothing.
    Add(kIdObjectProperties, T::NoMenu, false, nullptr, nullptr,
        {Key(Qt::ALT | Qt::Key_Return), Key(Qt::ALT | Qt::Key_Enter)}, Never, {});
    // A rule that is always false and no action: the key is bound, so it is taken, but the command
    // never runs.
    Add(kIdNextPane, T::NoMenu, false, nullptr, "Switch to the next window pane\nNext Pane", {Key(Qt::Key_F6)}, Never,
        {});
    Add(kIdPrevPane, T::NoMenu, false, nullptr, "Switch back to the previous window pane\nPrevious Pane",
        {Key(Qt::SHIFT | Qt::Key_F6)}, Never, {});
    Add(kIdCancelInPlace, T::NoMenu, false, nullptr, nullptr, {Key(Qt::Key_Escape)}, Never, {});

    // Sent by nothing but the command line's print flags.
    Add(kIdFilePrint, T::NoMenu, false, nullptr, nullptr, {}, {},
        ViewCommand([](COxilumeView& view) { view.OnFilePrint(); }));
    // Each print command asks the frame for its view when it runs and does nothing without one.
    Add(kIdFilePrintDirect, T::NoMenu, false, nullptr, nullptr, {}, {},
        ViewCommand([](COxilumeView& view) { view.OnFilePrintDirect(); }));
    Add(kIdFilePrintPreview, T::NoMenu, false, nullptr, nullptr, {}, {},
        ViewCommand([](COxilumeView& view) { view.OnFilePrintPreview(); }));
    return list;
}
}  // namespace

const QList<CCommandTable::CRow>& CCommandTable::Rows()
{
    // Built on the first call only; the list lives until the program ends, so the pointers Find
    // returns stay valid.
    static const QList<CRow> s_list = MakeRows();
    return s_list;
}

// A linear search that returns the first row with the id, or null when no row has it.
const CCommandTable::CRow* CCommandTable::Find(int nId)
{
    for (const CRow& row : Rows())
        if (row.nId == nId)
            return &row;
    return nullptr;
}

const QList<int>& CCommandTable::ToolBar()
{
    // A 0 marks a separator; the tool bar's images follow the non-zero entries in this order.
    static const QList<int> s_list = {kIdFileNew,      kIdFileOpen,    kIdFileSave,    0,
                                      kIdEditCut,      kIdEditCopy,    kIdEditPaste,   0,
                                      kIdComPortStart, kIdComPortStop, 0,
                                      kIdMemoryStart,  kIdMemoryStop,  kIdClearScreenBar, 0,
                                      kIdAppAbout};
    return s_list;
}

const QList<CCommandTable::EMenu>& CCommandTable::Menus()
{
    static const QList<EMenu> s_list = {FileMenu, EditMenu, ViewMenu, SetupMenu, HelpMenu};
    return s_list;
}

const char* CCommandTable::MenuTitle(EMenu eMenu)
{
    switch (eMenu)
    {
    case FileMenu: return "&File";
    case EditMenu: return "&Edit";
    case ViewMenu: return "&View";
    case SetupMenu: return "&Setup";
    case HelpMenu: return "&Help";
    case NoMenu: break;
    }
    // NoMenu, which has no popup, gets an empty title.
    return "";
}
