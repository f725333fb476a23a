#include <QApplication>

#include "app/Log.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    sc::LogMemo("Servidor Comanda");
    return 0;
}
