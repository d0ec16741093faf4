// The reference of the start-up benchmark: a bare Qt window of the login
// window's size that reports its first paint like the program does.
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

class Bare : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), Qt::white);
    if (done_) return;
    done_ = true;
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    printf("first-paint-ns=%lld\n", static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
    fflush(stdout);
    QTimer::singleShot(0, [] { QCoreApplication::exit(0); });
  }
  bool done_ = false;
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Bare w;
  w.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  w.resize(380, 560);
  w.show();
  return app.exec();
}
