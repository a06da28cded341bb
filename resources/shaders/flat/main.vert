#version 120
// Faceted previews: eye-space position for a per-face normal; colour passes through.
varying vec3 eyePosition;

void main()
{
    vec4 position = gl_ModelViewMatrix * gl_Vertex;
    eyePosition = position.xyz;
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_Position = gl_ProjectionMatrix * position;
}
