#version 120
// Wireframe overlay lines: eye-space normal for a light shading of the line colour.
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
