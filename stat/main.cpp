// teskstat: the scriptable status command of the suite.
#include <QCoreApplication>
#include <QStringList>
#include <iostream>

#include "tesk/stat/statapp.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QStringList arguments = QCoreApplication::arguments();
  if (!arguments.isEmpty()) arguments.removeFirst();
  return teskstat::RunStat(arguments, std::cout, std::cerr);
}
