// Baseline for the start-up benchmark: a plain Qt dialog shown once, then the program ends.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class CShownOnce : public QDialog {
protected:
    void showEvent(QShowEvent* event) override {
        QDialog::showEvent(event);
        QTimer::singleShot(0, this, &QDialog::reject);
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    CShownOnce dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Minimal dialog"), &dialog));
    dialog.exec();
    return 0;
}
