#version 120
// Overlays (guides, paths, points): positions transformed, the current or vertex colour with its alpha.
void main()
{
    gl_FrontColor = gl_Color;
    gl_BackColor = gl_Color;
    gl_Position = gl_ModelViewProjectionMatrix * gl_Vertex;
}
