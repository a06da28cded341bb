#version 120
// A quad over the whole map: each fragment is one texel, addressed by its texture coordinate.
void main()
{
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
