// Keyboard checks shared by the tests of every window: the Tab order, the mnemonics (unique
// in the window, and each reaching its control) and Enter and Escape, all through
// QTest::keyClick on a shown and active window.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace keyboard_test {

// Shows window and makes it the active window, as a click on it would.
inline bool Activate(QWidget* window) {
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    return QTest::qWaitForWindowActive(window, 2000);
}

// The name a test knows a focus widget by: its own, else that of the nearest named ancestor
// (the line edit of an editable drop-down list is the list's).
inline QString NameOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (!w->objectName().isEmpty())
            return w->objectName();
    return widget ? QString::fromLatin1(widget->metaObject()->className()) : QStringLiteral("-");
}

// The widgets that get the focus, in order, when Tab is pressed count times starting from
// first (first itself comes first).
inline QStringList KeyOrder(QWidget* first, int count, bool forward) {
    Activate(first->window());
    first->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    QApplication::processEvents();
    QStringList names{NameOf(QApplication::focusWidget())};
    for (int i = 1; i < count && QApplication::focusWidget(); ++i) {
        if (forward)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        else
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        names << NameOf(QApplication::focusWidget());
    }
    return names;
}
inline QStringList TabOrder(QWidget* first, int count) {
    return KeyOrder(first, count, true);
}
// The same backwards with Shift+Tab.
inline QStringList BacktabOrder(QWidget* first, int count) {
    return KeyOrder(first, count, false);
}

// One mnemonic of a window: the key after '&' in a text and the control it belongs to.
struct Mnemonic {
    QChar key; // upper case
    QPointer<QWidget> widget;
    QString text;
};

// Mnemonic of a text ("&Host:" gives 'H', "ホスト(&1):" gives '1'); a null character when
// it has none ("&&" is a literal ampersand).
inline QChar MnemonicKey(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != QLatin1Char('&'))
            continue;
        if (text[i + 1] == QLatin1Char('&')) {
            ++i;
            continue;
        }
        return text[i + 1].toUpper();
    }
    return QChar();
}

// The mnemonics the user can press in window now: buttons and the labels of a buddy that
// are visible in it (a hidden page's controls take no key).
inline QList<Mnemonic> Mnemonics(QWidget* window) {
    QList<Mnemonic> out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->window() != window)
            continue;
        QString text;
        if (auto* button = qobject_cast<QAbstractButton*>(w))
            text = button->text();
        else if (auto* label = qobject_cast<QLabel*>(w); label && label->buddy())
            text = label->text();
        const QChar key = MnemonicKey(text);
        if (!key.isNull())
            out.append({key, w, text});
    }
    return out;
}

// Fails (naming the texts) when two visible controls of window share a mnemonic.
inline void ExpectUniqueMnemonics(QWidget* window, const std::string& what) {
    const QList<Mnemonic> all = Mnemonics(window);
    for (qsizetype i = 0; i < all.size(); ++i)
        for (qsizetype j = i + 1; j < all.size(); ++j)
            EXPECT_NE(all[i].key, all[j].key)
                << what << ": \"" << all[i].text.toStdString() << "\" and \""
                << all[j].text.toStdString() << "\" share Alt+"
                << QString(all[i].key).toStdString();
}

// Ends every modal dialog that opens while it lives (polled every 10 ms), so that a button
// whose mnemonic opens one does not block; counts them.
class ModalCloser {
public:
    ModalCloser() {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                m_names << d->objectName();
                d->done(QDialog::Rejected);
            }
        });
        m_timer.start();
    }
    const QStringList& closed() const { return m_names; }

private:
    QTimer m_timer;
    QStringList m_names;
};

// Presses Alt+key of each mnemonic of window and checks that it reaches its control: a
// label's buddy gets the focus, a button is clicked once (a check box is clicked back, a
// dialog it opens is closed). window must be active. skip names controls whose click the
// test cannot afford (they are still checked to be unique).
inline void ExpectMnemonicsReachTheirControls(QWidget* window, const std::string& what,
                                              const QStringList& skip = {}) {
    for (const Mnemonic& m : Mnemonics(window)) {
        if (!m.widget || !m.widget->isVisible() || !m.widget->isEnabled() ||
            skip.contains(m.widget->objectName()))
            continue;
        SCOPED_TRACE(what + ": Alt+" + QString(m.key).toStdString() + " for \"" +
                     m.text.toStdString() + "\"");
        const int key =
            m.key.isDigit() ? Qt::Key_0 + m.key.digitValue() : Qt::Key_A + (m.key.unicode() - 'A');
        if (auto* label = qobject_cast<QLabel*>(m.widget.data())) {
            window->setFocus();
            QTest::keyClick(window, static_cast<Qt::Key>(key), Qt::AltModifier);
            QWidget* buddy = label->buddy();
            QWidget* focus = QApplication::focusWidget();
            EXPECT_TRUE(focus && (focus == buddy || buddy->isAncestorOf(focus) ||
                                  focus == buddy->focusProxy()))
                << "focus on " << NameOf(focus).toStdString() << " instead of "
                << NameOf(buddy).toStdString();
            continue;
        }
        auto* button = qobject_cast<QAbstractButton*>(m.widget.data());
        QSignalSpy clicked(button, &QAbstractButton::clicked);
        ModalCloser closer;
        QTest::keyClick(window, static_cast<Qt::Key>(key), Qt::AltModifier);
        // A mnemonic presses the button and releases it a moment later.
        QElapsedTimer clock;
        clock.start();
        while (clicked.isEmpty() && clock.elapsed() < 2000)
            QTest::qWait(20);
        EXPECT_EQ(clicked.count(), 1);
        if (button && button->isCheckable())
            button->click();
        if (QApplication::activeWindow() != window)
            Activate(window);
    }
}

} // namespace keyboard_test
