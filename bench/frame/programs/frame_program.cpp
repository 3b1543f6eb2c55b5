// A program on the application frame for the start-up benchmark: the whole start
// sequence (language, instance guard, settings), a main property sheet with three
// pages and check-box lists, shown once, then the end step. No session is opened.
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "tesk/frame/frame.h"

namespace {

class CListPage : public CPropertyPage {
public:
    explicit CListPage(const CImageList* images) {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QLabel(LoadText(kTextErrorGeneral), this));
        m_list = new CImageListBox(this);
        m_list->SetImageList(images);
        m_list->SetItemHeight(m_list->GetMinimumItemHeight());
        for (int i = 0; i < 20; ++i)
            m_list->SetItemImage(m_list->AddString(QStringLiteral("Option %1").arg(i)), i % 4);
        layout->addWidget(m_list);
    }

private:
    CImageListBox* m_list;
};

class CShownOnceSheet : public CMainPropertySheet {
public:
    using CMainPropertySheet::CMainPropertySheet;

protected:
    void showEvent(QShowEvent* event) override {
        CMainPropertySheet::showEvent(event);
        QTimer::singleShot(0, this, &QDialog::reject);
    }
};

class CBenchApp : public CToolApp {
public:
    CBenchApp()
        : CToolApp({"FRAMEBENCH", "frame", "FRAMEBENCH_LANGUAGE", "Global\\FRAMEBENCH-Serial-Mutex",
                    ReportTable::kClientManager}) {}

protected:
    bool PrepareInstance(const QStringList&) override {
        m_images =
            CImageList::FromBitmap(QString::fromLatin1(kCheckBoxBitmap), kCheckBoxImageWidth);
        m_activePage = GetProfileInt(QStringLiteral("Settings"), QStringLiteral("ActivePage"), 0);
        return true;
    }
    int RunMainWindow() override {
        CShownOnceSheet sheet(QStringLiteral("Frame benchmark"));
        for (int i = 0; i < 3; ++i)
            sheet.AddPage(new CListPage(&m_images), QStringLiteral("Page %1").arg(i));
        sheet.SetCloseButtonText(LoadText(kTextClose));
        sheet.SetActivePage(m_activePage);
        return sheet.exec();
    }

private:
    CImageList m_images;
    int m_activePage = 0;
};

} // namespace

int main(int argc, char** argv) {
    CBenchApp app;
    return app.Run(argc, argv);
}
