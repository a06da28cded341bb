#version 120
// Normal display: the object-space normal becomes the colour (x red, y green, z blue).
varying vec3 objectNormal;

void main()
{
    objectNormal = gl_Normal;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
