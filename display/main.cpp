// corvena-view [--waves] FILE.cvd: the time control, the single view and the overview
// on one recording, as the main window's record panels show them.
#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QScreen>
#include <QSplitter>
#include <QVBoxLayout>

#include <iostream>
#include <string>

#include "display/CVcGraphs.h"
#include "ecg/cvECGObject.h"
#include "util/cvError.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    bool waves = false;
    const char* file = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--waves") waves = true;
        else file = argv[i];
    }
    if (!file) {
        std::cerr << "usage: corvena-view [--waves] FILE.cvd\n";
        return 2;
    }
    corvena::TcvECGObject ecg;
    try {
        ecg.LoadFromFile(file);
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
    window.setWindowTitle(QString::fromStdString(std::string("corvena-view ") + file));

    corvena::TcvViewManager manager;
    manager.SetViewBkPanel(viewBk);
    manager.SetECGPanel(ecgPanel);
    manager.SetInfoPanel(info);
    manager.Initialize();
    // Wave ticks of the twelve-lead display on request.
    manager.SingleECGControl()->SetShowMarker(waves);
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
