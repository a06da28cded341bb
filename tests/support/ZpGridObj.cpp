// Test support: see ZpGridObj.h.
#include "support/ZpGridObj.h"

QByteArray zpGridObj(int n)
{
    QByteArray text;
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            text += "v " + QByteArray::number(i) + " " + QByteArray::number(j) + " 0\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // OBJ counts vertices from 1, hence the last + 1: with n = 2, i = 1 and j = 0 give a =
            // 2 and the faces 2 3 6 and 2 6 5, both counter-clockwise seen from +z.
            const int a = j * (n + 1) + i + 1;
            const QByteArray sa = QByteArray::number(a), sb = QByteArray::number(a + 1);
            const QByteArray sc = QByteArray::number(a + n + 2), sd = QByteArray::number(a + n + 1);
            text += "f " + sa + " " + sb + " " + sc + "\nf " + sa + " " + sc + " " + sd + "\n";
        }
    return text;
}
