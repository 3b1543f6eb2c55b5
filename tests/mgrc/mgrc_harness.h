// Shared fixture of the client manager's tests: a QApplication on the offscreen
// platform, private lock and settings folders, the application object started as
// teskmgrc starts it, its sheet shown, and the message boxes recorded.
#pragma once

#include <gtest/gtest.h>

#include "qt_print.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "sim_process.h"
#include "tesk/frame/imagelistbox.h"
#include "tesk/frame/messages.h"
#include "tesk/frame/propsheet.h"
#include "tesk/frame/settings.h"
#include "tesk/frame/siblings.h"
#include "tesk/frame/texts.h"
#include "tesk/mgrc/clientmanagerapp.h"
#include "tesk/mgrc/optionlistpage.h"
#include "tesk/mgrc/serverconfigpage.h"
#include "tesk/mgrc/userlistpage.h"

namespace mgrc_test {

using namespace tesk::mgrc;

// A data file of tests/mgrc/data for the simulator.
inline std::string TestData(const char* name) {
    return std::string(TESK_SOURCE_DIR "/tests/mgrc/data/") + name;
}

// The applications most tests meet: Drafting Studio (0x00001A2B, version 5; the operator,
// alice, bob and carol), Circuit Analyser (0x00C0FFEE), Report Writer (0x10000003) and
// Survey Toolkit (0x20000004, without options or users).
inline std::string FourApplications() {
    return TestData("four_applications.json");
}

inline QApplication* EnsureApp() {
    static int argc = 1;
    static char name[] = "teskmgrc_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    return qApp;
}

// The command words of a request log, in order (handshake and keep-alive left out).
inline std::vector<std::string> Commands(const std::vector<tesk_test::sim_request>& requests) {
    std::vector<std::string> words;
    for (const auto& r : requests) {
        if (r.lines.empty())
            continue;
        const std::string& w = r.lines.front();
        if (w.rfind("//", 0) == 0)
            continue;
        words.push_back(w);
    }
    return words;
}

class Harness : public ::testing::Test {
protected:
    static void SetUpTestSuite() { EnsureApp(); }

    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        qputenv("TESK_LOCK_DIR", m_dir.filePath(QStringLiteral("lock")).toLocal8Bit());
        QDir().mkpath(m_dir.filePath(QStringLiteral("lock")));
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                           m_dir.filePath(QStringLiteral("settings")));
        qputenv("TESKMGRC_LANGUAGE", "en");
        SetAdministratorCheck([] { return 1; });
    }

    void TearDown() override {
        Stop();
        SetAdministratorCheck({});
        SetSiblingDirectory(QString());
        qunsetenv("TESKMGRC_LANGUAGE");
    }

    // A small data file for the simulator in the test's folder: applications given as
    // JSON text.
    std::string DataFile(const std::string& name, const std::string& applications) const {
        return tesk_test::write_file(
            m_dir.path().toStdString(), name,
            "{\"manager\": {\"name\": \"manager\", \"password\": \"pw\"},\n"
            " \"applications\": [" +
                applications + "]}\n");
    }

    // Starts the application object and shows its sheet (the first page reloads).
    void Start() {
        m_app = std::make_unique<CClientManagerApp>();
        ASSERT_TRUE(m_app->InitInstance({}));
        m_sheet = m_app->CreateMainSheet();
        m_sheet->show();
        QCoreApplication::processEvents();
    }

    // Closes the sheet as its closing button does and runs the end step.
    void Stop() {
        if (m_sheet) {
            m_sheet->accept();
            m_app->SheetClosed(*m_sheet);
            m_sheet.reset();
        }
        if (m_app) {
            m_app->ExitInstance();
            m_app.reset();
        }
    }

    template <typename T> T* Find(const char* page, const char* name) const {
        QWidget* p = m_sheet->findChild<QWidget*>(QString::fromLatin1(page));
        return p ? p->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    CUserListPage* users() const {
        return static_cast<CUserListPage*>(m_sheet->GetPage(kUsersPage));
    }
    COptionListPage* options() const {
        return static_cast<COptionListPage*>(m_sheet->GetPage(kOptionsPage));
    }
    CServerConfigPage* server() const {
        return static_cast<CServerConfigPage*>(m_sheet->GetPage(kServerPage));
    }

    static QStringList Texts(const QListWidget* list) {
        QStringList out;
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
        return out;
    }
    static QStringList Texts(const QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
    static QList<int> Images(const CImageListBox* list) {
        QList<int> out;
        for (int i = 0; i < list->count(); ++i)
            out << list->GetItemImage(i);
        return out;
    }

    // Clicks row of a list as the operator does (modifiers for several rows), and lets
    // the page's handlers run.
    static void ClickRow(QListWidget* list, int row,
                         Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        const QRect rect = list->visualItemRect(list->item(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
        QCoreApplication::processEvents();
    }
    // Chooses an entry of a drop-down list as the operator does.
    static void Choose(QComboBox* box, int index) {
        box->setCurrentIndex(index);
        emit box->activated(index);
        QCoreApplication::processEvents();
    }
    static void Click(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
    }

    QTemporaryDir m_dir;
    CRecordedMessages m_messages;
    std::unique_ptr<CClientManagerApp> m_app;
    std::unique_ptr<CMainPropertySheet> m_sheet;
};

} // namespace mgrc_test
