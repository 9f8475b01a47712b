// halv-render-icons DIR: writes the programs' own painted icons as the PNG files of the
// freedesktop hicolor theme, DIR/<size>x<size>/apps/<program>.png, for the installation.
// Run by the build (offscreen; no display needed).
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "qtcommon/painted_icon.h"
#include "updater/app/main_window.h"
#include "viewer/app/toolbar_images.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: halv-render-icons DIR\n");
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QString root = QString::fromLocal8Bit(argv[1]);
  const struct {
    const char* program;
    QIcon icon;
  } icons[] = {{"halvic", halv::viewer::ViewerIcon()}, {"halvupd", halv::updater::UpdaterIcon()}};
  for (const auto& [program, icon] : icons) {
    for (int size : halv::qt::kPaintedIconSizes) {
      const QString folder = root + QStringLiteral("/%1x%1/apps").arg(size);
      const QString file =
          folder + QStringLiteral("/") + QString::fromLatin1(program) + QStringLiteral(".png");
      const QPixmap pixmap = icon.pixmap(QSize(size, size));
      if (!QDir().mkpath(folder) || pixmap.size() != QSize(size, size) ||
          !pixmap.save(file, "PNG")) {
        std::fprintf(stderr, "halv-render-icons: cannot write %s\n",
                     file.toLocal8Bit().constData());
        return 1;
      }
    }
  }
  return 0;
}
