// The view's print commands: the pages are the view's laid-out lines.
#include "log/LogPrinter.h"
#include "log/MessageBox.h"
#include "log/OxilumeDoc.h"
#include "log/OxilumeView.h"

namespace
{
QString TitleOf(const COxilumeView& view)
{
    const COxilumeDoc* pDoc = view.GetDocument();
    return pDoc ? pDoc->GetTitle() : QStringLiteral("Untitled");
}

// Runs fnJob with a printer of the view's lines whose messages go where the
// document's do.
template <typename TJob>
auto WithPrinter(COxilumeView& view, TJob fnJob)
{
    CMessageBox boxes;  // a view without a document has no one else to ask
    COxilumeDoc* pDoc = view.GetDocument();
    const CLogPrinter printer([&view] { return view.LineCount(); }, [&view](int nLine) { return view.ReadLine(nLine); },
                              pDoc ? pDoc->Prompter() : boxes);
    return fnJob(printer);
}
}  // namespace

bool COxilumeView::OnFilePrint()
{
    return WithPrinter(*this, [this](const CLogPrinter& printer) {
        return printer.Print(window(), CLogPrinter::WithDialog, TitleOf(*this));
    });
}

bool COxilumeView::OnFilePrintDirect()
{
    return WithPrinter(*this, [this](const CLogPrinter& printer) {
        return printer.Print(window(), CLogPrinter::AtOnce, TitleOf(*this));
    });
}

bool COxilumeView::PrintLog(const CLogPrinter::SRequest& request)
{
    return WithPrinter(*this, [this, &request](const CLogPrinter& printer) {
        return printer.Print(window(), request, TitleOf(*this));
    });
}

void COxilumeView::OnFilePrintPreview()
{
    WithPrinter(*this, [this](const CLogPrinter& printer) { printer.Preview(window(), TitleOf(*this)); });
}
