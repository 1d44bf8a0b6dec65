#pragma once

#include <QString>

class QWidget;

// Where the program asks a person for a file name: the Open and Save As
// dialogs. The frame and the application are given one; CFileDialog shows
// the real dialogs, tests give one that answers in place of a person.
class CFileChooser
{
public:
    enum EKind { Open, SaveAs };

    virtual ~CFileChooser() = default;

    // The chosen path, or an empty string for Cancel. strProposed: the name
    // Save As shows at first (the document's title or path).
    virtual QString Choose(QWidget* pParent, EKind eKind, const QString& strProposed) = 0;

    QString GetOpenFileName(QWidget* pParent) { return Choose(pParent, Open, QString()); }
    QString GetSaveFileName(QWidget* pParent, const QString& strProposed)
    {
        return Choose(pParent, SaveAs, strProposed);
    }
};
