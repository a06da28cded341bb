// Plain value records of the geometry code: two and three floats with their arithmetic. Window-free:
// the kernels, the scene and the drawing code all use them.
#pragma once

// Componentwise arithmetic on pairs and triples of floats. The free operators return new values
// and leave their operands alone; in-place change goes through the fields, the compound
// assignments or the mutable index of Vec3. Default construction gives zeros.
struct Vec2
{
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float xValue, float yValue) : x(xValue), y(yValue) {}
};

struct Vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float xValue, float yValue, float zValue) : x(xValue), y(yValue), z(zValue) {}

    // Axis 0, 1 and 2 give x, y and z because the fields are declared in that order; reordering
    // them changes what an axis means. The axis is not checked.
    float& operator[](int axis) { return (&x)[axis]; }
    float operator[](int axis) const { return (&x)[axis]; }

    Vec3& operator+=(const Vec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    Vec3& operator-=(const Vec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    Vec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    Vec3& operator/=(float s) { x /= s; y /= s; z /= s; return *this; }
};

inline constexpr Vec3 operator+(const Vec3& a, const Vec3& b) { return Vec3(a.x + b.x, a.y + b.y, a.z + b.z); }
inline constexpr Vec3 operator-(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
inline constexpr Vec3 operator-(const Vec3& a) { return Vec3(-a.x, -a.y, -a.z); }
inline constexpr Vec3 operator*(const Vec3& a, float s) { return Vec3(a.x * s, a.y * s, a.z * s); }
inline constexpr Vec3 operator*(float s, const Vec3& a) { return Vec3(a.x * s, a.y * s, a.z * s); }
// The divisor is not checked, so a caller that normalises must first rule out a zero length.
inline constexpr Vec3 operator/(const Vec3& a, float s) { return Vec3(a.x / s, a.y / s, a.z / s); }
// Exact comparison without a tolerance: results of different arithmetic may differ in the last
// bit, and a vector holding NaN is unequal even to itself.
inline constexpr bool operator==(const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline constexpr bool operator!=(const Vec3& a, const Vec3& b) { return !(a == b); }

inline constexpr Vec2 operator+(const Vec2& a, const Vec2& b) { return Vec2(a.x + b.x, a.y + b.y); }
inline constexpr Vec2 operator-(const Vec2& a, const Vec2& b) { return Vec2(a.x - b.x, a.y - b.y); }
inline constexpr Vec2 operator*(const Vec2& a, float s) { return Vec2(a.x * s, a.y * s); }
inline constexpr Vec2 operator*(float s, const Vec2& a) { return Vec2(a.x * s, a.y * s); }
inline constexpr bool operator==(const Vec2& a, const Vec2& b) { return a.x == b.x && a.y == b.y; }
inline constexpr bool operator!=(const Vec2& a, const Vec2& b) { return !(a == b); }

// Positive below 90 degrees between the vectors, negative above; dot(a, a) is the squared length.
inline constexpr float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline constexpr float dot(const Vec2& a, const Vec2& b) { return a.x * b.x + a.y * b.y; }
// Right-handed: (1, 0, 0) and (0, 1, 0) give (0, 0, 1), and swapping the operands flips the sign.
inline constexpr Vec3 cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
