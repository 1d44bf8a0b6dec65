/*
 * Looks up interface strings by number. A command's row in CCommandTable comes first, then a small
 * fixed table of application strings and status-bar indicator labels. StatusPrompt and ToolTip
 * split a string at its first newline.
 */
#include "app/Resource.h"

#include "log/AppName.h"

#include <QHash>

#include "app/CommandTable.h"

namespace Resource
{
namespace
{
const QHash<int, QString>& StringTable()
{
    // Built once, on the first lookup.
    static const QHash<int, QString> s_table = {
        {kIdsOleInitFailed,
         QStringLiteral("OLE initialization failed.  Make sure that the OLE libraries are the correct version.")},
        {kIdsTemplate, QString::fromLatin1(Oxilume::kAppName) + QStringLiteral("\n\nOxilum\n\n\nOxilume.Document\nOxilum Document")},
        {kIdsAppTitle, QString::fromLatin1(Oxilume::kAppName)},
        {kIdsIdleMessage, QStringLiteral("Ready")},
        {kIdIndicatorCaps, QStringLiteral("CAP")},
        {kIdIndicatorNum, QStringLiteral("NUM")},
        {kIdIndicatorScrl, QStringLiteral("SCRL")},
    };
    return s_table;
}
}  // namespace

QString LoadString(int nId)
{
    // A command row with a null string gives an empty text and does not fall through to the table.
    if (const CCommandTable::CRow* pRow = CCommandTable::Find(nId))
        return pRow->pszString ? QString::fromLatin1(pRow->pszString) : QString();
    // An unknown number gives an empty QString.
    return StringTable().value(nId);
}

QString StatusPrompt(int nId)
{
    const QString str = LoadString(nId);
    const int nBreak = str.indexOf(QLatin1Char('\n'));
    // For example, "Open a log\nOpen" gives "Open a log", and a string with no newline is returned
    // whole.
    return nBreak < 0 ? str : str.left(nBreak);
}

QString ToolTip(int nId)
{
    const QString str = LoadString(nId);
    const int nBreak = str.indexOf(QLatin1Char('\n'));
    // For that example this gives "Open"; with no newline it gives an empty text. Only the first
    // newline splits, so for kIdsTemplate the result is all the rest.
    return nBreak < 0 ? QString() : str.mid(nBreak + 1);
}
}  // namespace Resource
