#version 120
// Reference surface: eye-space position and normal, vertex colour, texture coordinate and the per-vertex
// mask (0..1) for the fragment stage.
attribute float mask;
varying vec3 eyePosition;
varying vec3 eyeNormal;
varying float maskValue;

void main()
{
    vec4 position = gl_ModelViewMatrix * gl_Vertex;
    eyePosition = position.xyz;
    eyeNormal = gl_NormalMatrix * gl_Normal;
    maskValue = mask;
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = gl_ProjectionMatrix * position;
}
