#version 120
// The outline in the current colour.
void main()
{
    gl_FragColor = vec4(gl_Color.rgb, 1.0);
}
