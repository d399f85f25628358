// Redraws the program's 32-pixel icon at one of the sizes desktops look for
// in the hicolor theme. Whole multiples keep the pixels square and sharp;
// other sizes average the area each new pixel covers.
//
// Usage: scale_icon SOURCE.png SIZE DEST.png
#include <QImage>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: scale_icon SOURCE.png SIZE DEST.png\n");
    return 2;
  }
  const int size = std::atoi(argv[2]);
  QImage image(QString::fromLocal8Bit(argv[1]));
  if (image.isNull() || image.width() != image.height() || size <= 0) {
    std::fprintf(stderr, "scale_icon: cannot use %s at size %s\n", argv[1], argv[2]);
    return 1;
  }
  image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const int side = image.width();
  if (size > side) {
    // Blow the pixels up whole, to the first multiple at least this big;
    // what is left to do is then a reduction.
    const int multiple = (size + side - 1) / side * side;
    image = image.scaled(multiple, multiple, Qt::IgnoreAspectRatio, Qt::FastTransformation);
  }
  if (image.width() != size)
    image = image.scaled(size, size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  if (!image.convertToFormat(QImage::Format_ARGB32).save(QString::fromLocal8Bit(argv[3]), "PNG", 0)) {
    std::fprintf(stderr, "scale_icon: cannot write %s\n", argv[3]);
    return 1;
  }
  return 0;
}
