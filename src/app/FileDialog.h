#pragma once

#include <QString>

#include "app/FileChooser.h"

class QWidget;

// The real Open and Save As dialogs. Both list only "All Files (*.*)",
// which matches every file (also those without a dot), and nothing is added
// to a name typed in Save As.
class CFileDialog : public CFileChooser
{
public:
    static const char* const kFilter;  // "All Files (*.*)"

    QString Choose(QWidget* pParent, EKind eKind, const QString& strProposed) override;
};
