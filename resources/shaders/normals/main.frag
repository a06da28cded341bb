#version 120
// Each normal component mapped from -1..1 to 0..1.
varying vec3 objectNormal;

void main()
{
    vec3 normal = objectNormal;
    float length2 = dot(normal, normal);
    if (length2 > 0.0)
        normal *= inversesqrt(length2);
    gl_FragColor = vec4(normal * 0.5 + 0.5, 1.0);
}
