// Baseline of the start-up benchmark: a plain Qt dialog with one label, shown modally; the
// benchmark's preloaded helper closes it once it has been painted.
#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QVBoxLayout>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QStringLiteral("Minimal dialog"), &dialog));
    dialog.exec();
    return 0;
}
