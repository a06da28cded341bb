#version 120
// Overlays keep the colour and alpha the caller set, so blending decides how much of the scene shows
// through them.
void main()
{
    gl_FragColor = gl_Color;
}
