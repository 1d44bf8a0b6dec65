#pragma once

#include "serialui/ComSetupDlg.h"

class QWidget;

// Runs the COM Setup dialog for the document. This one shows the real
// dialog; tests give one that answers in place of a person.
class CSetupRunner
{
public:
    virtual ~CSetupRunner() = default;

    // A CComSetupDlg result; on ResultOK dlg.m_strComPort holds the choice.
    virtual int Run(CComSetupDlg& dlg, QWidget* pOwner) { return dlg.DoModal(pOwner); }
};
