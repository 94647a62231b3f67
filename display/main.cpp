// corvena-view [--waves] FILE.cvd: the time control, the single view and the overview
// on one recording, as the main window's record panels show them.
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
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
    // Every argument other than --waves is taken as the file, so the last one wins.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--waves") waves = true;
        else file = argv[i];
    }
    // Exit code 2 means a usage error; 1 means the recording could not be loaded.
    if (!file) {
        std::cerr << "usage: corvena-view [--waves] FILE.cvd\n";
        return 2;
    }
    corvena::TcvECGObject ecg;
    // The recording is loaded before any window is built, so a load error ends the program without
    // showing one.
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
    // The view panel sits on top and the overview panel below, sharing extra height 3 to 2.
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

    // The three panels are handed over before Initialize, and the manager's controls are used only
    // after it.
    corvena::TcvViewManager manager;
    manager.SetViewBkPanel(viewBk);
    manager.SetECGPanel(ecgPanel);
    manager.SetInfoPanel(info);
    manager.Initialize();
    // The overview's own menu: row mode and amplitude, as the main window's
    // lower panel offers them.
    auto* overviewMenu = new QMenu(ecgPanel);
    const std::pair<const char*, corvena::ThxECGSprintViewModes> modes[] = {
        {"2 rows of 30 s", corvena::svm45r2}, {"3 rows of 30 s", corvena::svm45r3},
        {"4 rows of 30 s", corvena::svm45r4}, {"15 rows of 2 min", corvena::svm20m}};
    // Each action holds the manager by reference; it stays valid because the manager lives until
    // app.exec returns.
    for (const auto& [text, mode] : modes)
        overviewMenu->addAction(text, [&manager, m = mode] { manager.ECGControl()->SetViewMode(m); });
    overviewMenu->addSeparator();
    for (int percent : {30, 50, 100, 200, 400})
        overviewMenu->addAction(QString::number(percent) + " %",
                                [&manager, percent] { manager.ECGControl()->SetAmpScale(percent / 100.0f); });
    manager.ECGControl()->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(manager.ECGControl(), &QWidget::customContextMenuRequested,
                     [overviewMenu](const QPoint&) { overviewMenu->popup(QCursor::pos()); });
    // Any value of the variable, even an empty one, starts the overview in 15 rows of 2 minutes.
    if (qEnvironmentVariableIsSet("CORVENA_VIEW_ROWS")) manager.ECGControl()->SetViewMode(corvena::svm20m);
    // Wave ticks of the twelve-lead display on request.
    manager.SingleECGControl()->SetShowMarker(waves);
    // A failure to show the recording is reported in a dialog, but the window still opens.
    try {
        manager.ShowECG(ecg);
    } catch (const corvena::EcvError& e) {
        QMessageBox::critical(nullptr, "corvena-view", QString::fromStdString(e.what()));
    }
    // Without a window manager a maximised window keeps its small size.
    if (QScreen* screen = QGuiApplication::primaryScreen()) window.resize(screen->availableGeometry().size());
    window.show();
    // Runs after show so the splitter has its real height, e.g. 1000 pixels splits into 600 and
    // 400.
    split->setSizes({split->height() * 3 / 5, split->height() * 2 / 5});
    return app.exec();
}
