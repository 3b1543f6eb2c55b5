// The diagnosis window driven by the keyboard alone: Enter on "&Diagnose" runs the diagnosis
// and keeps the window (and its report), Enter in a field and Escape close it; the Tab order;
// every mnemonic unique and reaching its control, in both languages.
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

#include "diag_test.h"
#include "keyboard_test.h"
#include "tesk/diag/diagdialog.h"
#include "tesk/frame/version.h"

namespace {

using namespace tesk::diag;
using namespace keyboard_test;

template <typename T = QWidget> T* Child(QWidget& w, const char* name) {
    T* child = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

bool WaitFor(const std::function<bool()>& pred, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!pred() && clock.elapsed() < timeoutMs)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    return pred();
}

class DiagKeyboard : public ::testing::Test {
protected:
    void SetUp() override { DiagTestApp(); }
    void TearDown() override { SetTextLanguage(false); }

    // The window on a loopback port nobody listens on, with only the connection inspection on
    // (refused at once).
    std::unique_ptr<CDiagServerDialog> Open() {
        auto dialog =
            std::make_unique<CDiagServerDialog>(QByteArrayList{B(ClosedPort()), "127.0.0.1"});
        Child<QCheckBox>(*dialog, "typeCheckBox")->setChecked(false);
        Child<QCheckBox>(*dialog, "licenseCheckBox")->setChecked(false);
        EXPECT_TRUE(Activate(dialog.get()));
        return dialog;
    }
};

TEST_F(DiagKeyboard, EnterOnDiagnoseRunsItAndKeepsTheReport) {
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
        SCOPED_TRACE(key);
        auto dialog = Open();
        QPushButton* diagnose = Child<QPushButton>(*dialog, "diagnoseButton");
        diagnose->setFocus(Qt::TabFocusReason);
        QTest::keyClick(diagnose, key);
        EXPECT_TRUE(WaitFor([&] { return dialog->ReportText().contains("Connecting"); }))
            << dialog->ReportText().toStdString();
        // The refused connection ends the run with its error block.
        EXPECT_TRUE(WaitFor([&] { return dialog->ReportText().contains("Error\n"); }));
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_TRUE(dialog->ReportText().startsWith("Diagnosing the server:"));
    }
}

TEST_F(DiagKeyboard, EnterInAFieldAndEscapeClose) {
    struct Case {
        const char* field;
        Qt::Key key;
        int result;
    } cases[] = {
        {"serverComboBox", Qt::Key_Return, QDialog::Accepted},
        {"portEdit", Qt::Key_Enter, QDialog::Accepted},
        {"portEdit", Qt::Key_Escape, QDialog::Rejected},
        {"connectCheckBox", Qt::Key_Escape, QDialog::Rejected},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.key));
        auto dialog = Open();
        QWidget* field = Child(*dialog, c.field);
        field->setFocus(Qt::TabFocusReason);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_EQ(dialog->result(), c.result);
    }
}

TEST_F(DiagKeyboard, TabFollowsTheLayout) {
    auto dialog = Open();
    const QStringList order = {"serverComboBox",  "portEdit",        "typeCheckBox",
                               "connectCheckBox", "licenseCheckBox", "diagnoseButton",
                               "closeButton",     "reportTextEdit",  "serverComboBox"};
    EXPECT_EQ(TabOrder(Child(*dialog, "serverComboBox"), static_cast<int>(order.size())), order);
    QStringList back = order;
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(BacktabOrder(Child(*dialog, "serverComboBox"), static_cast<int>(back.size())), back);
    // Space switches a focused inspection.
    auto* type = Child<QCheckBox>(*dialog, "typeCheckBox");
    type->setFocus(Qt::TabFocusReason);
    QTest::keyClick(type, Qt::Key_Space);
    EXPECT_TRUE(type->isChecked());
}

TEST_F(DiagKeyboard, MnemonicsAreUniqueAndReachTheirControlsInBothLanguages) {
    for (bool japanese : {false, true}) {
        SCOPED_TRACE(japanese ? "Japanese" : "English");
        SetTextLanguage(japanese);
        auto dialog = Open();
        ExpectUniqueMnemonics(dialog.get(), "diagnosis window");
        ExpectMnemonicsReachTheirControls(dialog.get(), "diagnosis window");
        EXPECT_TRUE(dialog->isVisible());
        // F1 opens the version dialog, which Enter closes.
        ModalCloser closer;
        QTest::keyClick(dialog.get(), Qt::Key_F1);
        EXPECT_TRUE(WaitFor([&] { return closer.closed().contains("aboutDialog"); }));
        CAboutDialog about(dialog.get());
        ASSERT_TRUE(Activate(&about));
        ExpectUniqueMnemonics(&about, "version dialog");
        QTest::keyClick(&about, Qt::Key_Return);
        EXPECT_FALSE(about.isVisible());
    }
}

} // namespace
