#include "standins/qvornutil/QvornEngine.h"

#include <QCoreApplication>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    return QvornEngine::main(app.arguments());
}
