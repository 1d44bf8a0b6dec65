#pragma once

#include <QKeySequence>
#include <QList>
#include <functional>

#include "log/CommandIds.h"

class CMainFrame;

// Every command of the main window in one table: where it shows, its texts,
// its keys, when it is available and what it does. CMainFrame builds its
// menus, tool bar, keys, status prompts and tool tips from these rows and
// asks their rules whenever it refreshes the commands; a command that is not
// here does not exist.
//
// To add a command: a number in log/CommandIds.h, a row below (in menu
// order), and a place in ToolBar() if it has a button.
class CCommandTable
{
public:
    enum EMenu
    {
        NoMenu,  // reached by its keys or its button only
        FileMenu,
        EditMenu,
        ViewMenu,
        SetupMenu,
        HelpMenu
    };

    class CRow
    {
    public:
        int nId = 0;
        EMenu eMenu = NoMenu;
        // A separator above the item in its menu.
        bool bSeparatorBefore = false;
        // The menu item's text as shown ("\t" comes before the key's name);
        // null for a command without a menu item.
        const char* pszMenuText = nullptr;
        // The string of the command: the status prompt, "\n", the tool tip.
        // Null: none.
        const char* pszString = nullptr;
        QList<QKeySequence> listKeys;
        bool bCheckable = false;
        // Null: always available.
        std::function<bool(const CMainFrame&)> fnEnabled;
        // Null: nothing handles it, and the rule must say so.
        std::function<void(CMainFrame&)> fnRun;
    };

    // The rows; within a menu, in the menu's order.
    static const QList<CRow>& Rows();
    // The row of a command, or null.
    static const CRow* Find(int nId);
    // The tool bar's buttons left to right, one image each in this order;
    // 0 stands for a separator.
    static const QList<int>& ToolBar();
    // The popups of the menu bar, left to right, and their titles.
    static const QList<EMenu>& Menus();
    static const char* MenuTitle(EMenu eMenu);
};
