#include "log/MessageBox.h"

#include "log/AppName.h"

#include <QApplication>
#include <QPushButton>

const char* const CMessageBox::kCaption = Oxilume::kAppName;

int CMessageBox::Show(QWidget* pParent, const QString& strText, EButtons eButtons, QMessageBox::Icon eIcon)
{
    QMessageBox box(eIcon, QString::fromLatin1(kCaption), strText, QMessageBox::NoButton, pParent);
    switch (eButtons)
    {
    case OK:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case OKCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    switch (box.exec())
    {
    case QMessageBox::Ok:
        return IDOK;
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    default:
        // Esc and the close box answer as Cancel does; a box with OK alone
        // has no other answer.
        return eButtons == OK ? IDOK : (eButtons == YesNo ? IDNO : IDCANCEL);
    }
}

QMessageBox* CMessageBox::Open(QWidget* pParent, const QString& strText, std::function<void()> fnClosed)
{
    auto* pBox = new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kCaption), strText, QMessageBox::Ok, pParent);
    pBox->setAttribute(Qt::WA_DeleteOnClose);
    pBox->setWindowModality(Qt::NonModal);
    // Destruction covers every way out: OK and Esc close (and so delete) it,
    // and a parent that goes takes the box along.
    QObject::connect(pBox, &QObject::destroyed, [fnClosed] {
        if (fnClosed)
            fnClosed();
    });
    pBox->show();
    return pBox;
}
