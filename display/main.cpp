// corvena-view FILE.cvd: the time control, the single view and the overview
// on one recording, as the main window's record panels show them.
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include <iostream>

#include "display/CVcGraphs.h"
#include "ecg/cvECGObject.h"
#include "util/cvError.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::cerr << "usage: corvena-view FILE.cvd\n";
        return 2;
    }
    corvena::TcvECGObject ecg;
    try {
        ecg.LoadFromFile(argv[1]);
    } catch (const corvena::EcvError& e) {
        std::cerr << e.what() << "\n";
        return 1;
    }
    QMainWindow window;
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* split = new QSplitter(Qt::Vertical, central);
    auto* viewBk = new QWidget(split);
    auto* ecgPanel = new QWidget(split);
    split->addWidget(viewBk);
    split->addWidget(ecgPanel);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    auto* info = new QWidget(central);
    info->setFixedHeight(22);
    layout->addWidget(split, 1);
    layout->addWidget(info);
    window.setCentralWidget(central);
    window.setWindowTitle(QString::fromStdString(std::string("corvena-view ") + argv[1]));

    corvena::TcvViewManager manager;
    manager.SetViewBkPanel(viewBk);
    manager.SetECGPanel(ecgPanel);
    manager.SetInfoPanel(info);
    manager.Initialize();
    try {
        manager.ShowECG(ecg);
    } catch (const corvena::EcvError& e) {
        QMessageBox::critical(nullptr, "corvena-view", QString::fromStdString(e.what()));
    }
    // Without a window manager a maximised window keeps its small size.
    if (QScreen* screen = QGuiApplication::primaryScreen()) window.resize(screen->availableGeometry().size());
    window.show();
    split->setSizes({split->height() * 3 / 5, split->height() * 2 / 5});
    return app.exec();
}
