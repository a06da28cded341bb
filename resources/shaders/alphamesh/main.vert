#version 120
// Transparent retopology mesh faces: eye-space normal and the colour with its alpha.
varying vec3 eyeNormal;
varying vec3 eyePosition;

void main()
{
    vec4 position = gl_ModelViewMatrix * gl_Vertex;
    eyePosition = position.xyz;
    eyeNormal = gl_NormalMatrix * gl_Normal;
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_Position = gl_ProjectionMatrix * position;
}
