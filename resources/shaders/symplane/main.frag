#version 120
// Shades the band of the surface within the symmetry tolerance of the plane, draws the plane's trace as
// a line of width lineWidth and rings the mirrored cursor position; everything else is left untouched.
uniform vec3 planeNormal;
uniform vec3 planePos;
uniform vec3 symPos;
uniform float lineWidth;
uniform float symTolerance;
varying vec3 scenePosition;

void main()
{
    vec3 normal = planeNormal;
    float length2 = dot(normal, normal);
    if (length2 > 0.0)
        normal *= inversesqrt(length2);
    float side = abs(dot(scenePosition - planePos, normal));
    float ring = distance(scenePosition, symPos);
    float ringRadius = max(lineWidth * 8.0, 1e-6);

    vec4 color = vec4(0.0);
    if (side <= symTolerance)
        color = vec4(0.25, 0.65, 1.0, 0.3);
    if (side <= lineWidth)
        color = vec4(1.0, 0.35, 0.2, 0.9);
    if (abs(ring - ringRadius) <= lineWidth)
        color = vec4(1.0, 1.0, 1.0, 0.9);
    if (color.a == 0.0)
        discard;
    gl_FragColor = color;
}
