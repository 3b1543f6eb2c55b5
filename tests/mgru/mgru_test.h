// Shared set-up of the teskmgru tests: the QApplication, simulator data files, and a
// script that answers the modal dialogs of a run in order without ever blocking.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <deque>
#include <functional>
#include <string>

#include "frame_test.h"
#include "tesk/frame/toolapp.h"

namespace mgru_test {

// The frame tests' QApplication, with its isolated settings store and lock folder.
inline QApplication* TestApp() {
    return FrameTestApp();
}

// Answers modal dialogs in the order given: each step waits (polling every 10 ms)
// for the active modal widget with its object name and runs its action on it. A
// modal widget that is not expected, or a step that waits longer than 5 s, is a
// test failure and the widget is rejected, so a run never hangs.
class ModalScript {
public:
    using Action = std::function<void(QWidget*)>;

    ModalScript() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Poll(); });
        m_timer.start();
        m_clock.start();
    }
    ~ModalScript() { m_timer.stop(); }

    ModalScript& Then(const QString& objectName, Action action) {
        m_steps.push_back({objectName, std::move(action)});
        return *this;
    }
    bool done() const { return m_steps.empty(); }
    // Object names of the steps still waiting.
    QStringList pending() const {
        QStringList names;
        for (const Step& s : m_steps)
            names << s.name;
        return names;
    }

private:
    struct Step {
        QString name;
        Action action;
    };

    void Poll() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w || !w->isVisible()) {
            if (m_clock.elapsed() > 5000)
                m_clock.restart();
            return;
        }
        if (w == m_last)
            return; // still the widget of the previous step (it is closing)
        if (!m_steps.empty() && w->objectName() == m_steps.front().name) {
            Step step = std::move(m_steps.front());
            m_steps.pop_front();
            m_last = w;
            m_clock.restart();
            step.action(w);
            return;
        }
        if (m_clock.elapsed() > 5000) {
            ADD_FAILURE() << "unexpected modal widget " << w->objectName().toStdString()
                          << " while waiting for "
                          << (m_steps.empty() ? std::string("nothing")
                                              : m_steps.front().name.toStdString());
            if (auto* d = qobject_cast<QDialog*>(w))
                d->reject();
            m_clock.restart();
        }
    }

    std::deque<Step> m_steps;
    QTimer m_timer;
    QElapsedTimer m_clock;
    QPointer<QWidget> m_last; // cleared when that widget is destroyed
};

// Types the password into the login dialog and presses OK.
inline std::function<void(QWidget*)> TypePassword(const QString& password) {
    return [password](QWidget* dialog) {
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
        ASSERT_TRUE(edit && ok);
        edit->setText(password);
        ok->click();
    };
}

// The name of the user running the tests: the manager name teskmgru logs in with.
inline std::string ManagerName() {
    return LogonUserBytes().toStdString();
}
inline constexpr char kPassword[] = "lm-secret";

// Simulator data: one application "Drafting Studio" (0x00001A2B) with options
// 10001 (8 seats), 10002 (4) and 10003 (1), and the users
//   dora  - 10001 and 10003 permanent, in list order
//   erin  - 10003 and 10001 permanent, in the other order
//   frank - running the application, holding no option
//   gina  - 10002 permanent
// and a second application "Circuit Analyser" (0x00C0FFEE) without users.
inline std::string PageData(const std::string& manager = ManagerName(),
                            const std::string& password = kPassword) {
    return R"({
 "manager": {"name": ")" +
           manager + R"(", "password": ")" + password + R"("},
 "applications": [
  {"code": "0x00001A2B", "name": "Drafting Studio", "version": 5, "max_users": 10, "serial": "10234",
   "options": [
    {"number": 10001, "code": "0x0101", "name": "Base Drafting", "max_users": 8},
    {"number": 10002, "code": "0x0102", "name": "Plot Export", "max_users": 4},
    {"number": 10003, "code": "0x0103", "name": "3D Viewer", "max_users": 1}],
   "users": [
    {"name": "dora", "type": "permanent", "condition": "logout", "options": [
      {"number": 10001, "type": "permanent", "remaining": -1},
      {"number": 10003, "type": "permanent", "remaining": -1}]},
    {"name": "erin", "type": "permanent", "condition": "logout", "options": [
      {"number": 10003, "type": "permanent", "remaining": -1},
      {"number": 10001, "type": "permanent", "remaining": -1}]},
    {"name": "frank", "type": "temporary", "condition": "login", "options": []},
    {"name": "gina", "type": "permanent", "condition": "logout", "options": [
      {"number": 10002, "type": "permanent", "remaining": -1}]}]},
  {"code": "0x00C0FFEE", "name": "Circuit Analyser", "version": 12, "max_users": 25, "serial": "20488",
   "options": [{"number": 20001, "code": "0x0201", "name": "Solver", "max_users": 10}],
   "users": []}
 ]
})";
}

} // namespace mgru_test
